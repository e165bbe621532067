#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "console/pc_key.h"

namespace kestrune {

// Turns the bytes a terminal sends into PC keys, one byte at a time. It knows
// nothing of time or file descriptors: the caller reports a pause after an
// Esc with DecodeKeyTimeout. Bytes from a pipe or a file are not a
// terminal's: DecodePipedByte takes them as they stand.

// An Esc followed by nothing for this long is the Esc key itself.
inline constexpr int EscapeTimeoutMs = 50;

// PC scan codes of the keys that come as escape sequences.
inline constexpr std::uint8_t ScanUp = 0x48;
inline constexpr std::uint8_t ScanDown = 0x50;
inline constexpr std::uint8_t ScanLeft = 0x4B;
inline constexpr std::uint8_t ScanRight = 0x4D;
inline constexpr std::uint8_t ScanHome = 0x47;
inline constexpr std::uint8_t ScanEnd = 0x4F;
inline constexpr std::uint8_t ScanPageUp = 0x49;
inline constexpr std::uint8_t ScanPageDown = 0x51;
inline constexpr std::uint8_t ScanInsert = 0x52;
inline constexpr std::uint8_t ScanDelete = 0x53;
inline constexpr std::uint8_t ScanCentre = 0x4C;
inline constexpr std::uint8_t ScanBackTab = 0x0F;
inline constexpr std::uint8_t ScanF1 = 0x3B;  // F1 to F10 follow on
inline constexpr std::uint8_t ScanF11 = 0x85;
inline constexpr std::uint8_t ScanF12 = 0x86;
// Every other sequence, and Esc followed by a character (Alt and a key).
inline constexpr std::uint8_t ScanOtherKey = 0xFF;

inline constexpr PcKey EnterKey{0x0D, 0x1C};
inline constexpr PcKey EscKey{0x1B, 0x01};
inline constexpr PcKey BackspaceKey{0x08, 0x0E};
inline constexpr PcKey CtrlBackspaceKey{0x7F, 0x0E};
// A NUL byte (Ctrl-@) is the PC's Ctrl-2: an extended key, never the break.
inline constexpr PcKey CtrlTwoKey{0x00, 0x03};

enum class EscapeState : std::uint8_t { None, Escape, Csi, Ss3, LinuxFunction };

struct KeyDecoder {
    // The terminal's erase character, found at start-up: it is Backspace.
    std::uint8_t erase = 0x7F;

    EscapeState escape = EscapeState::None;
    // An Esc came before this sequence or character (Alt on most terminals).
    bool meta = false;
    // Parameter and intermediate bytes of the sequence, as far as they fit.
    std::array<char, 16> sequence{};
    std::uint8_t sequenceLength = 0;

    // The last key was a CR: a LF right after it belongs to the same Enter.
    bool afterCr = false;

    char32_t utf8Point = 0;
    std::uint8_t utf8Missing = 0;
    std::uint8_t utf8Length = 0;
};

// Forgets a half-read sequence or character; the erase character stays.
void ResetKeyDecoder(KeyDecoder& decoder);

// The key that this byte completes, if any.
[[nodiscard]] std::optional<PcKey> DecodeKeyByte(KeyDecoder& decoder, std::uint8_t byte);

// True while an Esc or an unfinished escape sequence waits for its next byte.
[[nodiscard]] bool DecoderAwaitsEscape(const KeyDecoder& decoder);

// A byte of input that is not a terminal: a PC key code as it stands, so
// that what a script sends does not depend on how fast it arrives. Only the
// line end is read as a terminal's (CR, LF or CR LF is one Enter), and NUL
// is Ctrl-2 rather than the break; 08h is Backspace, 7Fh Ctrl-Backspace and
// 1Bh Esc. Of the decoder only the CR just read counts.
[[nodiscard]] std::optional<PcKey> DecodePipedByte(KeyDecoder& decoder, std::uint8_t byte);

// No byte came within EscapeTimeoutMs of the last one, or the input ended:
// a lone Esc is the Esc key, an unfinished sequence one extended key.
[[nodiscard]] std::optional<PcKey> DecodeKeyTimeout(KeyDecoder& decoder);

}  // namespace kestrune
