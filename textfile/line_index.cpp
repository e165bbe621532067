/*
 * Notes where prefixed lines stand during one full pass over an input, so that a later search can
 * jump to them. Open starts a pass, the header's Note hands over lines that may match and lines
 * that are too long, and Finish turns the running notes into the last line's place. SearchStart
 * answers only in the finished phase; a failed Finish or an Abandon leaves the index off until an
 * Open with an identity.
 */
#include "textfile/line_index.h"

#include "textutil/text_routines.h"

namespace kestrune {

LineIndex::LineIndex(std::initializer_list<std::string_view> upperPrefixes) {
    for (const std::string_view prefix : upperPrefixes) {
        // An empty prefix has no first character to index by, and one past the fourth is dropped:
        // SearchStart then matches nothing and returns null.
        if (prefix.empty() || prefixCount_ == MaxPrefixes) {
            continue;
        }
        prefixes_[prefixCount_++].text = prefix;
        for (std::size_t ch = 0; ch < starts_.size(); ++ch) {
            if (UpCaseChar(static_cast<std::uint8_t>(ch)) ==
                static_cast<std::uint8_t>(prefix.front())) {
                starts_[ch] = true;
            }
        }
    }
}

void LineIndex::Open(const FileIdentity* identity) {
    if (identity == nullptr) {
        phase_ = Phase::Off;
        return;
    }
    if (phase_ == Phase::Finished && *identity == identity_) {
        return;
    }
    phase_ = Phase::Noting;
    identity_ = *identity;
    // Resetting the count is enough, as places past it are not read.
    for (Prefix& prefix : prefixes_) {
        prefix.count = 0;
        prefix.more = false;
    }
    noted_ = {};
}

std::uint64_t LineTextHash(std::string_view text) {
    constexpr std::uint64_t Basis = 0xcbf29ce484222325;
    constexpr std::uint64_t Prime = 0x100000001b3;
    std::uint64_t hash = Basis;
    for (const char ch : text.substr(0, ShortString::MaxLength)) {
        hash = (hash ^ static_cast<unsigned char>(ch)) * Prime;
    }
    return hash;
}

bool LineIndex::Finish(std::size_t lineNumber) {
    if (phase_ != Phase::Noting) {
        return false;
    }
    if (lineNumber != noted_.count) {
        phase_ = Phase::Off;
        return false;
    }
    phase_ = Phase::Finished;
    // A last line that was itself cut is the newest cut, yet its place must tell what came before
    // it. With lines at 0, 300 and 700, the first and last cut, lastCut is 700, so the place takes
    // the earlier cut at 0.
    const bool lastIsCut = noted_.count != 0 && noted_.lastCut == noted_.lastOffset;
    last_ = {.offset = noted_.lastOffset,
             .lineNumber = noted_.count == 0 ? 0 : noted_.count - 1,
             .lengthBefore = noted_.lengthBeforeLast,
             .lastCut = lastIsCut ? noted_.cutBeforeLastCut : noted_.lastCut,
             .lastCutOff = lastIsCut ? noted_.cutOffBeforeLastCut : noted_.lastCutOff,
             .length = noted_.lastLength};
    return true;
}

void LineIndex::Abandon() {
    phase_ = Phase::Off;
}

void LineIndex::NoteCut(std::uint64_t offset, char cutOff) {
    noted_.cutBeforeLastCut = noted_.lastCut;
    noted_.cutOffBeforeLastCut = noted_.lastCutOff;
    noted_.lastCut = offset;
    noted_.lastCutOff = cutOff;
}

void LineIndex::NoteIfPrefixed(std::uint64_t offset, std::string_view text, std::size_t length) {
    // Note calls this before it updates noted_, so the count, length and cut here still describe
    // the lines before this one.
    const LinePlace place = {.offset = offset,
                             .lineNumber = noted_.count,
                             .lengthBefore = noted_.lastLength,
                             .lastCut = noted_.lastCut,
                             .lastCutOff = noted_.lastCutOff,
                             .length = length,
                             .textHash = LineTextHash(text)};
    for (std::size_t i = 0; i < prefixCount_; ++i) {
        Prefix& prefix = prefixes_[i];
        if (!BeginsUpperCased(text, prefix.text)) {
            continue;
        }
        if (prefix.count == MaxPlaces) {
            prefix.more = true;
        } else {
            prefix.places[prefix.count++] = place;
        }
    }
}

const LinePlace* LineIndex::SearchStart(std::string_view upperPrefix, std::uint64_t offset) const {
    if (phase_ != Phase::Finished) {
        return nullptr;
    }
    for (std::size_t i = 0; i < prefixCount_; ++i) {
        const Prefix& prefix = prefixes_[i];
        if (prefix.text != upperPrefix) {
            continue;
        }
        for (std::size_t place = 0; place < prefix.count; ++place) {
            if (prefix.places[place].offset >= offset) {
                return &prefix.places[place];
            }
        }
        // Once a ninth match went unkept, going to the last line could skip it, so the caller gets
        // no answer.
        if (prefix.more || noted_.count == 0 || last_.offset < offset) {
            return nullptr;
        }
        return &last_;
    }
    return nullptr;
}

}  // namespace kestrune
