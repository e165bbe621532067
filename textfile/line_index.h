#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "textutil/short_string.h"

namespace kestrune {

// What tells one state of a file's contents from another: the file replaced,
// written or touched since has another.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;

    bool operator==(const FileIdentity&) const = default;
};

// A line of an input and what the file notes just before it is read: the
// lines read since the open, the length of the last of them, and the last
// line before it that a cut shortened, with the first character it dropped.
struct LinePlace {
    static constexpr std::uint64_t NoLine = UINT64_MAX;

    std::uint64_t offset = 0;
    std::size_t lineNumber = 0;
    std::size_t lengthBefore = 0;
    std::uint64_t lastCut = NoLine;
    char lastCutOff = 0;
    // The line itself: its length, and what its first 255 bytes (as much as
    // a short string holds) hash to, so that a search that goes to it can
    // tell it is still there.
    std::size_t length = 0;
    std::uint64_t textHash = 0;
};

// What a line's first bytes hash to (FNV-1a); only that much of a line as a
// short string holds is hashed.
[[nodiscard]] std::uint64_t LineTextHash(std::string_view text);

// Where the lines that begin with a few prefixes stand in an input, noted
// while one pass reads the file whole, line by line, from its open to its
// end; a later search of the same, unchanged file for one of the prefixes
// then moves to its line rather than reading every line up to it. Only the
// first few lines of each prefix are kept: a search beyond them reads.
//
// A text file with an index attached notes each line it reads; the file's
// searches use the index once a pass has ended, only while each open finds
// the file as that pass found it, and only to go to a line that is still
// the line noted there: a file rewritten in place within its time stamps'
// precision is then read line by line, never entered in the middle of a
// line.
class LineIndex {
  public:
    static constexpr std::size_t MaxPrefixes = 4;
    static constexpr std::size_t MaxPlaces = 8;

    LineIndex() = default;
    // The prefixes as a search gives them, upper-cased; the texts must
    // outlive the index.
    LineIndex(std::initializer_list<std::string_view> upperPrefixes);

    // At each open of the input: keeps a finished index of the same file,
    // else starts noting afresh; with no identity, nothing is noted.
    void Open(const FileIdentity* identity);
    [[nodiscard]] bool Noting() const { return phase_ == Phase::Noting; }
    // The line just read: where it began, its text (or as much as a short
    // string holds of it), its length before any cut and the first character
    // a cut dropped.
    void Note(std::uint64_t offset, std::string_view text, std::size_t length, char cutOff) {
        if (!text.empty() && starts_[static_cast<unsigned char>(text.front())]) {
            NoteIfPrefixed(offset, text, length);
        }
        noted_.lastOffset = offset;
        noted_.lengthBeforeLast = noted_.lastLength;
        noted_.lastLength = length;
        ++noted_.count;
        if (length > ShortString::MaxLength) {
            NoteCut(offset, cutOff);
        }
    }
    // The pass met the end after `lineNumber` lines: finished, when it noted
    // every one of them (true then). The last line's text was not kept: the
    // file hands it over with SealLastLine before the index is used.
    bool Finish(std::size_t lineNumber);
    [[nodiscard]] const LinePlace& LastLine() const { return last_; }
    void SealLastLine(std::uint64_t textHash) { last_.textHash = textHash; }
    // Lines went by unnoted: nothing is known until another pass.
    void Abandon();

    // The first line at or after `offset` (a line's start) that a search for
    // `upperPrefix` must read: the next line it may stop at, or the input's
    // last line when none follows; null when the index cannot tell.
    [[nodiscard]] const LinePlace* SearchStart(std::string_view upperPrefix,
                                               std::uint64_t offset) const;

  private:
    enum class Phase : std::uint8_t { Off, Noting, Finished };

    struct Prefix {
        std::string_view text;
        std::array<LinePlace, MaxPlaces> places{};
        std::size_t count = 0;
        bool more = false;
    };

    void NoteIfPrefixed(std::uint64_t offset, std::string_view text, std::size_t length);
    void NoteCut(std::uint64_t offset, char cutOff);

    std::array<Prefix, MaxPrefixes> prefixes_{};
    std::size_t prefixCount_ = 0;
    // The first characters, in either case, that the prefixes begin with.
    std::array<bool, 256> starts_{};
    Phase phase_ = Phase::Off;
    FileIdentity identity_;
    // What is noted of every line, kept to the least: how many so far, the
    // last one's start, its length and the one before it, and the last two
    // cut lines, from which the last line's place is made at the end.
    struct Noted {
        std::size_t count = 0;
        std::uint64_t lastOffset = 0;
        std::size_t lastLength = 0;
        std::size_t lengthBeforeLast = 0;
        std::uint64_t lastCut = LinePlace::NoLine;
        char lastCutOff = 0;
        std::uint64_t cutBeforeLastCut = LinePlace::NoLine;
        char cutOffBeforeLastCut = 0;
    };
    Noted noted_;
    LinePlace last_;
};

}  // namespace kestrune
