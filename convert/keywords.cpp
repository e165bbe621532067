/*
 * Splits at blanks alone, so "ZONE\t1" is a single word.
 */
#include "convert/keywords.h"

#include "textutil/text_routines.h"

namespace kestrune {

std::string_view Word(std::uint8_t n, std::string_view s) {
    return WordWhere(n, s, [](std::uint8_t code) { return code == ' '; });
}

}  // namespace kestrune
