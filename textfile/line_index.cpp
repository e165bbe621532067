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
    next_ = LinePlace();
    last_ = LinePlace();
}

void LineIndex::Finish(std::size_t lineNumber) {
    if (phase_ == Phase::Noting) {
        phase_ = lineNumber == next_.lineNumber ? Phase::Finished : Phase::Off;
    }
}

void LineIndex::Abandon() {
    phase_ = Phase::Off;
}

void LineIndex::NoteIfPrefixed(std::string_view text) {
    for (std::size_t i = 0; i < prefixCount_; ++i) {
        Prefix& prefix = prefixes_[i];
        if (!BeginsUpperCased(text, prefix.text)) {
            continue;
        }
        if (prefix.count == MaxPlaces) {
            prefix.more = true;
        } else {
            prefix.places[prefix.count++] = last_;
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
        if (prefix.more || next_.lineNumber == 0 || last_.offset < offset) {
            return nullptr;
        }
        return &last_;
    }
    return nullptr;
}

}  // namespace kestrune
