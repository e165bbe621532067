#include "console/key_decoder.h"

#include <string_view>
#include <utility>

#include "console/cp437_glyphs.h"

namespace kestrune {

namespace {

constexpr std::uint8_t Esc = 0x1B;

PcKey Extended(std::uint8_t scan) {
    return PcKey{0x00, scan};
}

// The first numeric parameter of a sequence ("15" of "15;2"), 0 when absent,
// -1 when the parameters are not plain numbers (private sequences).
int FirstParameter(std::string_view parameters) {
    int value = 0;
    for (const char ch : parameters) {
        if (ch == ';') {
            break;
        }
        // The size is tested before the digit is added, so value never passes 9999: 1234 is taken,
        // 12345 gives -1.
        if (ch < '0' || ch > '9' || value > 999) {
            return -1;
        }
        value = value * 10 + (ch - '0');
    }
    return value;
}

// Cursor and function keys: the final byte letters that xterm, the Linux
// console and their kin send after CSI or SS3, whatever the modifiers.
std::uint8_t LetterScan(char final) {
    switch (final) {
        case 'A':
            return ScanUp;
        case 'B':
            return ScanDown;
        case 'C':
            return ScanRight;
        case 'D':
            return ScanLeft;
        case 'E':
            return ScanCentre;
        case 'F':
            return ScanEnd;
        case 'H':
            return ScanHome;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return static_cast<std::uint8_t>(ScanF1 + (final - 'P'));
        default:
            return ScanOtherKey;
    }
}

// CSI number ~, the VT220 editing keypad and function keys.
std::uint8_t TildeScan(int number) {
    switch (number) {
        case 1:
        case 7:
            return ScanHome;
        case 2:
            return ScanInsert;
        case 3:
            return ScanDelete;
        case 4:
        case 8:
            return ScanEnd;
        case 5:
            return ScanPageUp;
        case 6:
            return ScanPageDown;
        case 23:
            return ScanF11;
        case 24:
            return ScanF12;
        default:
            break;
    }
    if (number >= 11 && number <= 15) {
        return static_cast<std::uint8_t>(ScanF1 + (number - 11));
    }
    // The numbering skips 16: 15 is F5 and 17 is F6. 17 gives ScanF1 + 5 and 21 gives ScanF1 + 9,
    // while 16 and 22 end as ScanOtherKey.
    if (number >= 17 && number <= 21) {
        return static_cast<std::uint8_t>(ScanF1 + 5 + (number - 17));
    }
    return ScanOtherKey;
}

std::uint8_t SequenceScan(const KeyDecoder& decoder, char final) {
    const std::string_view parameters(decoder.sequence.data(), decoder.sequenceLength);
    // A full buffer may have lost bytes in DecodeSequenceByte, so its parameters are not used,
    // even if they fitted exactly.
    if (decoder.sequenceLength == decoder.sequence.size()) {
        return ScanOtherKey;
    }
    switch (decoder.escape) {
        case EscapeState::LinuxFunction:
            // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
            return final >= 'A' && final <= 'E' ? static_cast<std::uint8_t>(ScanF1 + (final - 'A'))
                                                : ScanOtherKey;
        case EscapeState::Csi:
            if (final == '~') {
                return TildeScan(FirstParameter(parameters));
            }
            if (final == 'Z') {
                return ScanBackTab;
            }
            return FirstParameter(parameters) < 0 ? ScanOtherKey : LetterScan(final);
        case EscapeState::Ss3:
            return FirstParameter(parameters) < 0 ? ScanOtherKey : LetterScan(final);
        case EscapeState::None:
        case EscapeState::Escape:
            break;
    }
    return ScanOtherKey;
}

void EndSequence(KeyDecoder& decoder) {
    decoder.escape = EscapeState::None;
    decoder.meta = false;
    decoder.sequenceLength = 0;
}

// The code page 437 code among 80h to FFh that shows this character, or 0.
std::uint8_t Cp437FromUnicode(char32_t point) {
    for (int code = 0x80; code <= 0xFF; ++code) {
        if (Cp437Unicode[code] == point) {
            return static_cast<std::uint8_t>(code);
        }
    }
    return 0;
}

std::optional<PcKey> CompleteCharacter(KeyDecoder& decoder, char32_t point) {
    const bool meta = decoder.meta;
    decoder.meta = false;
    // Shortest form only, no surrogates, nothing beyond Unicode.
    static constexpr std::array<char32_t, 5> Smallest{0, 0, 0x80, 0x800, 0x10000};
    // utf8Length picks the smallest value that needs that many bytes: E0 80 80 decodes to 0 with
    // length 3, is below 800h and is dropped.
    if (point < Smallest[decoder.utf8Length] || point > 0x10FFFF ||
        (point >= 0xD800 && point <= 0xDFFF)) {
        return std::nullopt;
    }
    // Tested before the table, so Alt with a character that code page 437 lacks still counts as a
    // key.
    if (meta) {
        return Extended(ScanOtherKey);
    }
    const std::uint8_t code = Cp437FromUnicode(point);
    if (code == 0) {
        return std::nullopt;
    }
    return PcKey{code, 0};
}

std::optional<PcKey> DecodeUtf8Byte(KeyDecoder& decoder, std::uint8_t byte) {
    if (byte >= 0x80 && byte <= 0xBF) {
        if (decoder.utf8Missing == 0) {
            decoder.meta = false;
            return std::nullopt;
        }
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes C0h + 29h = E9h,
        // which code page 437 has at 82h.
        decoder.utf8Point = (decoder.utf8Point << 6) | (byte & 0x3F);
        if (--decoder.utf8Missing > 0) {
            return std::nullopt;
        }
        return CompleteCharacter(decoder, decoder.utf8Point);
    }
    // A byte from C0h up drops a character left unfinished. C0h, C1h and F5h up cannot start a
    // valid one and are dropped themselves.
    decoder.utf8Missing = 0;
    if (byte >= 0xC2 && byte <= 0xDF) {
        decoder.utf8Point = byte & 0x1F;
        decoder.utf8Missing = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        decoder.utf8Point = byte & 0x0F;
        decoder.utf8Missing = 2;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        decoder.utf8Point = byte & 0x07;
        decoder.utf8Missing = 3;
    } else {
        decoder.meta = false;
        return std::nullopt;
    }
    // Kept apart from utf8Missing, which has counted down to 0 when CompleteCharacter needs the
    // length.
    decoder.utf8Length = static_cast<std::uint8_t>(decoder.utf8Missing + 1);
    return std::nullopt;
}

// How a decoder takes an Esc.
enum class EscRead : std::uint8_t {
    // A terminal's keys send sequences that begin with one: what follows
    // decides, or the pause after it.
    StartsSequence,
    // Bytes that are keys as they stand: the Esc key, at once.
    IsTheKey,
};

// What a byte gives that both decoders read alike: whether it is one of
// them, and the key it completes, if any.
struct CommonByte {
    bool taken = false;
    std::optional<PcKey> key;
};

// The bytes that both decoders read alike: CR, LF or CR LF is one Enter,
// however the pair falls across reads; NUL is Ctrl-2 rather than the break;
// Esc as the decoder takes it. Every byte passes here, so that a LF knows
// whether a CR came just before it.
CommonByte DecodeCommonByte(KeyDecoder& decoder, std::uint8_t byte, EscRead escRead) {
    const bool afterCr = std::exchange(decoder.afterCr, byte == '\r');
    switch (byte) {
        case '\r':
            return {true, EnterKey};
        case '\n':
            if (afterCr) {
                return {true, std::nullopt};
            }
            return {true, EnterKey};
        case Esc:
            if (escRead == EscRead::StartsSequence) {
                decoder.escape = EscapeState::Escape;
                return {true, std::nullopt};
            }
            return {true, EscKey};
        case 0x00:
            return {true, CtrlTwoKey};
        default:
            return {};
    }
}

std::optional<PcKey> DecodePlainByte(KeyDecoder& decoder, std::uint8_t byte) {
    // A byte of a UTF-8 character passes too: it comes between a CR and a LF.
    const CommonByte common = DecodeCommonByte(decoder, byte, EscRead::StartsSequence);
    if (byte >= 0x80) {
        return DecodeUtf8Byte(decoder, byte);
    }
    decoder.utf8Missing = 0;
    decoder.meta = false;
    if (common.taken) {
        return common.key;
    }
    if (byte == decoder.erase) {
        return BackspaceKey;
    }
    if ((byte == 0x08 || byte == 0x7F) && decoder.erase == 0x7F) {
        return CtrlBackspaceKey;
    }
    return PcKey{byte, 0};
}

std::optional<PcKey> DecodeEscapeByte(KeyDecoder& decoder, std::uint8_t byte) {
    if (byte == '[') {
        decoder.escape = EscapeState::Csi;
        return std::nullopt;
    }
    if (byte == 'O') {
        decoder.escape = EscapeState::Ss3;
        return std::nullopt;
    }
    if (byte == Esc) {
        // A second ESC may be Alt before a key that sends a sequence, so the state stays Escape:
        // ESC ESC [ A ends as a plain ScanUp, the Alt being dropped by EndSequence.
        if (!decoder.meta) {
            decoder.meta = true;
            return std::nullopt;
        }
        // Three in a row: the first two were Alt and Esc, the third starts anew.
        decoder.meta = false;
        return Extended(ScanOtherKey);
    }
    decoder.escape = EscapeState::None;
    decoder.afterCr = false;
    if (byte >= 0x80) {
        decoder.meta = true;
        return DecodeUtf8Byte(decoder, byte);
    }
    decoder.meta = false;
    return Extended(ScanOtherKey);
}

std::optional<PcKey> DecodeSequenceByte(KeyDecoder& decoder, std::uint8_t byte) {
    if (decoder.escape == EscapeState::Csi && decoder.sequenceLength == 0 && byte == '[') {
        decoder.escape = EscapeState::LinuxFunction;
        return std::nullopt;
    }
    if (byte >= 0x20 && byte <= 0x3F && decoder.escape != EscapeState::LinuxFunction) {
        // Bytes past the end of the buffer are dropped but still consumed, so the tail of a long
        // sequence does not come out as typed keys.
        if (decoder.sequenceLength < decoder.sequence.size()) {
            decoder.sequence[decoder.sequenceLength++] = static_cast<char>(byte);
        }
        return std::nullopt;
    }
    if (byte >= 0x40 && byte <= 0x7E) {
        const std::uint8_t scan = SequenceScan(decoder, static_cast<char>(byte));
        EndSequence(decoder);
        return Extended(scan);
    }
    // A control or non-ASCII byte cuts the sequence short: what came so far
    // is dropped and the byte counts on its own.
    EndSequence(decoder);
    // EndSequence has set the state to None, so this goes to DecodePlainByte and does not come
    // back here: in ESC [ ESC the second ESC waits as a new start.
    return DecodeKeyByte(decoder, byte);
}

}  // namespace

// The erase byte is a setting, not progress through the input, so it outlives the reset.
void ResetKeyDecoder(KeyDecoder& decoder) {
    const std::uint8_t erase = decoder.erase;
    decoder = KeyDecoder{};
    decoder.erase = erase;
}

std::optional<PcKey> DecodeKeyByte(KeyDecoder& decoder, std::uint8_t byte) {
    switch (decoder.escape) {
        case EscapeState::None:
            return DecodePlainByte(decoder, byte);
        case EscapeState::Escape:
            return DecodeEscapeByte(decoder, byte);
        case EscapeState::Csi:
        case EscapeState::Ss3:
        case EscapeState::LinuxFunction:
            return DecodeSequenceByte(decoder, byte);
    }
    return std::nullopt;
}

std::optional<PcKey> DecodePipedByte(KeyDecoder& decoder, std::uint8_t byte) {
    if (const CommonByte common = DecodeCommonByte(decoder, byte, EscRead::IsTheKey);
        common.taken) {
        return common.key;
    }
    switch (byte) {
        case BackspaceKey.code:
            return BackspaceKey;
        case CtrlBackspaceKey.code:
            return CtrlBackspaceKey;
        default:
            return PcKey{byte, 0};
    }
}

// An unfinished UTF-8 character does not count: only the escape state is looked at.
bool DecoderAwaitsEscape(const KeyDecoder& decoder) {
    return decoder.escape != EscapeState::None;
}

std::optional<PcKey> DecodeKeyTimeout(KeyDecoder& decoder) {
    // Both are read before EndSequence clears them. ESC alone gives EscKey; ESC ESC, or a sequence
    // cut off such as ESC [, gives ScanOtherKey.
    const EscapeState escape = decoder.escape;
    const bool meta = decoder.meta;
    EndSequence(decoder);
    switch (escape) {
        case EscapeState::None:
            return std::nullopt;
        case EscapeState::Escape:
            return meta ? Extended(ScanOtherKey) : EscKey;
        case EscapeState::Csi:
        case EscapeState::Ss3:
        case EscapeState::LinuxFunction:
            break;
    }
    return Extended(ScanOtherKey);
}

}  // namespace kestrune
