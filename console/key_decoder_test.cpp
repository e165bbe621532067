/*
 * Checks the key decoder by feeding it byte strings and comparing the keys that come out with
 * tables. Decode plays the terminal: it passes each byte to DecodeKeyByte and closes with one
 * DecodeKeyTimeout, so a row covers both the keys the bytes complete and the one a pause gives.
 * Piped input has its own test without a pause, and the last tests drive a decoder by hand where
 * its state between bytes matters. Each table row gets a new decoder, so no half-read sequence or
 * CR passes to the next.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestrune {
namespace {

// Both are ints so that a failed comparison prints them as hex numbers; a uint8_t would go to the
// stream as a character.
struct Key {
    int code;
    int scan;
    friend bool operator==(const Key&, const Key&) = default;
};

std::ostream& operator<<(std::ostream& out, const Key& key) {
    return out << "{" << std::hex << key.code << "h, " << key.scan << "h}";
}

// Feeds the bytes, then a pause long enough to end an Esc.
std::vector<Key> Decode(std::string_view bytes, std::uint8_t erase = 0x7F) {
    KeyDecoder decoder;
    decoder.erase = erase;
    std::vector<Key> keys;
    for (const char ch : bytes) {
        if (const auto key = DecodeKeyByte(decoder, static_cast<std::uint8_t>(ch))) {
            keys.push_back(Key{key->code, key->scan});
        }
    }
    // Adds at most one key: Escape after a lone Esc, Other after an unfinished sequence, and none
    // when nothing is pending.
    if (const auto key = DecodeKeyTimeout(decoder)) {
        keys.push_back(Key{key->code, key->scan});
    }
    return keys;
}

constexpr Key Enter{0x0D, 0x1C};
constexpr Key Backspace{0x08, 0x0E};
constexpr Key CtrlBackspace{0x7F, 0x0E};
constexpr Key Escape{0x1B, 0x01};
constexpr Key Other{0, ScanOtherKey};
// Scan code 0 is what tells Plain(8) from Backspace, which is 08h with scan code 0Eh.
constexpr Key Plain(int code) {
    return Key{code, 0};
}
constexpr Key Extended(int scan) {
    return Key{0, scan};
}

// The bytes are a std::string because a row may hold a NUL, at which a plain C string would end.
struct Case {
    const char* what;
    std::string bytes;
    std::vector<Key> keys;
};

TEST(KeyDecoder, TurnsByteSequencesIntoPcKeys) {
    // In Esc [ 1 ; 5 C the C picks the arrow and the parameters are dropped, leaving 4Dh. The
    // function key numbers skip 16: 15 is F5 at 3Bh + 4 = 3Fh, 17 is F6 at 40h. C3 A9 is U+00E9,
    // which code page 437 holds at 82h. C1 A9 would spell 69h in too many bytes and ED A0 80 is
    // the surrogate D800h, so neither gives a key.
    const std::vector<Case> cases = {
        {"printable ASCII", "aZ ~", {Plain('a'), Plain('Z'), Plain(' '), Plain('~')}},
        {"CR", "\r", {Enter}},
        {"LF", "\n", {Enter}},
        {"CR LF counts once", "\r\n", {Enter}},
        {"LF CR is two", "\n\r", {Enter, Enter}},
        {"CR CR is two", "\r\r", {Enter, Enter}},
        {"CR x LF is two", "\rx\n", {Enter, Plain('x'), Enter}},
        {"CR LF LF is two", "\r\n\n", {Enter, Enter}},
        {"erase 7Fh is Backspace", "\x7f", {Backspace}},
        {"08h is then Ctrl-Backspace", "\x08", {CtrlBackspace}},
        {"control codes are their own",
         "\x01\x04\x06\x09\x13\x1a\x1c",
         {Plain(1), Plain(4), Plain(6), Plain(9), Plain(0x13), Plain(0x1A), Plain(0x1C)}},
        {"NUL is Ctrl-2, never the break", std::string(1, '\0'), {Extended(0x03)}},
        {"lone Esc", "\x1b", {Escape}},
        {"arrows",
         "\x1b[A\x1b[B\x1b[D\x1b[C",
         {Extended(0x48), Extended(0x50), Extended(0x4B), Extended(0x4D)}},
        {"arrows in application mode", "\x1bOA\x1bOD", {Extended(0x48), Extended(0x4B)}},
        {"modified arrow", "\x1b[1;5C", {Extended(0x4D)}},
        {"Home End as letters",
         "\x1b[H\x1b[F\x1bOH\x1bOF",
         {Extended(0x47), Extended(0x4F), Extended(0x47), Extended(0x4F)}},
        {"editing keypad",
         "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~\x1b[7~\x1b[8~",
         {Extended(0x47), Extended(0x52), Extended(0x53), Extended(0x4F), Extended(0x49),
          Extended(0x51), Extended(0x47), Extended(0x4F)}},
        {"F1 to F4 by SS3",
         "\x1bOP\x1bOQ\x1bOR\x1bOS",
         {Extended(0x3B), Extended(0x3C), Extended(0x3D), Extended(0x3E)}},
        {"F1 to F10 by number",
         "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
         {Extended(0x3B), Extended(0x3C), Extended(0x3D), Extended(0x3E), Extended(0x3F),
          Extended(0x40), Extended(0x41), Extended(0x42), Extended(0x43), Extended(0x44)}},
        {"F11 F12 and shifted F5",
         "\x1b[23~\x1b[24~\x1b[15;2~",
         {Extended(0x85), Extended(0x86), Extended(0x3F)}},
        {"Linux console F1 and F5", "\x1b[[A\x1b[[E", {Extended(0x3B), Extended(0x3F)}},
        {"Shift-Tab", "\x1b[Z", {Extended(0x0F)}},
        {"unknown sequences", "\x1b[99~\x1b[?1u\x1b[200~", {Other, Other, Other}},
        {"Esc and a character is one key", "\x1bx\x1b\x7f", {Other, Other}},
        {"Alt and Esc", "\x1b\x1b", {Other}},
        {"Alt and an arrow", "\x1b\x1b[A", {Extended(0x48)}},
        {"a key right after a sequence", "\x1b[Ay", {Extended(0x48), Plain('y')}},
        {"unfinished sequence at the pause", "\x1b[", {Other}},
        {"control byte cuts a sequence short", "\x1b[1\r", {Enter}},
        {"Esc inside a sequence starts anew", "\x1b[1\x1b[B", {Extended(0x50)}},
        {"overlong parameters", "\x1b[111111111111111111111111~", {Other}},
        {"UTF-8 in code page 437",
         "\xc3\xa9\xe2\x95\x94\xc2\xa0\xce\xb1",
         {Plain(0x82), Plain(0xC9), Plain(0xFF), Plain(0xE0)}},
        {"UTF-8 outside code page 437", "\xe2\x82\xac\xf0\x9f\x98\x80x", {Plain('x')}},
        {"glyphs of codes below 20h and 7Fh are not typed", "\xe2\x98\xba\xe2\x8c\x82", {}},
        {"overlong and surrogate forms", "\xc1\xa9\xe0\x80\xa0\xed\xa0\x80", {}},
        {"broken UTF-8 keeps the next byte", "\xc3z\xa9\xe2\x95q", {Plain('z'), Plain('q')}},
        {"Alt and a UTF-8 character", "\x1b\xc3\xa9", {Other}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Decode(c.bytes), c.keys) << c.what;
    }
}

// What a script sends through a pipe: no byte waits for the next, so an Esc
// followed at once by a letter is still two keys.
TEST(KeyDecoder, PipedBytesAreKeysAsTheyStand) {
    // CR LF LF CR gives three keys: the first LF belongs to the CR before it, the second LF and
    // the last CR stand alone. 08h and 7Fh come out the other way round from a terminal whose
    // erase character is 7Fh.
    const std::vector<Case> cases = {
        {"printable ASCII", "aZ ~", {Plain('a'), Plain('Z'), Plain(' '), Plain('~')}},
        {"CR LF counts once, LF CR twice", "\r\n\n\r", {Enter, Enter, Enter}},
        {"CR x LF is two", "\rx\n", {Enter, Plain('x'), Enter}},
        {"Esc and a letter", "\x1bn", {Escape, Plain('n')}},
        {"no escape sequence", "\x1b[A", {Escape, Plain('['), Plain('A')}},
        {"Backspace and Ctrl-Backspace", "\x08\x7f", {Backspace, CtrlBackspace}},
        {"NUL is Ctrl-2, never the break", std::string(1, '\0'), {Extended(0x03)}},
        {"code page 437 bytes, not UTF-8", "\x82\xc3\xa9", {Plain(0x82), Plain(0xC3), Plain(0xA9)}},
    };
    for (const Case& c : cases) {
        KeyDecoder decoder;
        std::vector<Key> keys;
        for (const char ch : c.bytes) {
            if (const auto key = DecodePipedByte(decoder, static_cast<std::uint8_t>(ch))) {
                keys.push_back(Key{key->code, key->scan});
            }
            // Holds even right after an Esc, which is why this loop needs no DecodeKeyTimeout at
            // its end.
            EXPECT_FALSE(DecoderAwaitsEscape(decoder)) << c.what;
        }
        EXPECT_EQ(keys, c.keys) << c.what;
    }
}

// With the erase at 08h, 7Fh is a plain code and not Ctrl-Backspace; with 15h both bytes are
// plain, and only the scan code shows that 08h is not Backspace.
TEST(KeyDecoder, EraseCharacterIsBackspace) {
    const std::vector<Key> both{Decode("\x08\x7f", 0x08)};
    EXPECT_EQ(both, (std::vector<Key>{Backspace, Plain(0x7F)}));
    const std::vector<Key> other{Decode("\x08\x7f", 0x15)};
    EXPECT_EQ(other, (std::vector<Key>{Plain(0x08), Plain(0x7F)}));
}

TEST(KeyDecoder, OnlyEscapeWaitsForTheTimeout) {
    KeyDecoder decoder;
    EXPECT_FALSE(DecoderAwaitsEscape(decoder));
    EXPECT_FALSE(DecodeKeyByte(decoder, 0xC3).has_value());
    EXPECT_FALSE(DecoderAwaitsEscape(decoder)) << "half a UTF-8 character waits for its end";
    EXPECT_FALSE(DecodeKeyByte(decoder, 0x1B).has_value());
    EXPECT_TRUE(DecoderAwaitsEscape(decoder));
    EXPECT_FALSE(DecodeKeyByte(decoder, '[').has_value());
    EXPECT_TRUE(DecoderAwaitsEscape(decoder));
    // Without the reset the pause would turn the pending Esc [ into a key, as in the table's
    // unfinished sequence.
    ResetKeyDecoder(decoder);
    EXPECT_FALSE(DecoderAwaitsEscape(decoder));
    EXPECT_FALSE(DecodeKeyTimeout(decoder).has_value());
}

TEST(KeyDecoder, ResetKeepsTheEraseCharacter) {
    KeyDecoder decoder;
    decoder.erase = 0x08;
    // The pending Esc gives the reset something to forget; left in place, it would make the next
    // byte an Alt key with code 0.
    EXPECT_FALSE(DecodeKeyByte(decoder, 0x1B).has_value());
    ResetKeyDecoder(decoder);
    const auto key = DecodeKeyByte(decoder, 0x08);
    ASSERT_TRUE(key.has_value());
    // Had the erase gone back to 7Fh, 08h would be Ctrl-Backspace and the code 7Fh.
    EXPECT_EQ(key->code, 0x08);
}

}  // namespace
}  // namespace kestrune
