#include "textfile/line_index.h"

#include "textutil/text_routines.h"

namespace kestrune {

LineIndex::LineIndex(std::initializer_list<std::string_view> upperPrefixes) {
    for (const std::string_view prefix : upperPrefixes) {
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
    for (Prefix& prefix : prefixes_) {
        prefix.count = 0;
        prefix.more = false;
    }
    lines_ = 0;
    lastOffset_ = 0;
    lastLength_ = 0;
    lengthBeforeLast_ = 0;
    lastCut_ = LinePlace::NoLine;
    lastCutOff_ = 0;
    cutBeforeLastCut_ = LinePlace::NoLine;
    cutOffBeforeLastCut_ = 0;
}

void LineIndex::Finish(std::size_t lineNumber) {
    if (phase_ != Phase::Noting) {
        return;
    }
    if (lineNumber != lines_) {
        phase_ = Phase::Off;
        return;
    }
    phase_ = Phase::Finished;
    const bool lastIsCut = lines_ != 0 && lastCut_ == lastOffset_;
    last_ = {.offset = lastOffset_,
             .lineNumber = lines_ == 0 ? 0 : lines_ - 1,
             .lengthBefore = lengthBeforeLast_,
             .lastCut = lastIsCut ? cutBeforeLastCut_ : lastCut_,
             .lastCutOff = lastIsCut ? cutOffBeforeLastCut_ : lastCutOff_};
}

void LineIndex::Abandon() {
    phase_ = Phase::Off;
}

void LineIndex::NoteCut(std::uint64_t offset, char cutOff) {
    cutBeforeLastCut_ = lastCut_;
    cutOffBeforeLastCut_ = lastCutOff_;
    lastCut_ = offset;
    lastCutOff_ = cutOff;
}

void LineIndex::NoteIfPrefixed(std::uint64_t offset, std::string_view text) {
    const LinePlace place = {.offset = offset,
                             .lineNumber = lines_,
                             .lengthBefore = lastLength_,
                             .lastCut = lastCut_,
                             .lastCutOff = lastCutOff_};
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
        if (prefix.more || lines_ == 0 || last_.offset < offset) {
            return nullptr;
        }
        return &last_;
    }
    return nullptr;
}

}  // namespace kestrune
