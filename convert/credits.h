#pragma once

#include <string_view>

#include "kestrune/version.h"
#include "textutil/short_string.h"

namespace kestrune {

// The texts that every output file signs with: the credit comment, and the
// invented net/node addresses of the example rows in the closing comments of
// AREAS.BBS.
inline constexpr std::string_view CreatedBy = "; Created By Kestrune";
inline constexpr ShortString CreditNotice =
    ShortString("v. ") + Version + " - echo area and node file converter";
inline constexpr ShortString CreditLine = ShortString(CreatedBy) + " " + CreditNotice.view();

inline constexpr std::string_view FirstExampleAddress = "1:100/200";
inline constexpr std::string_view SecondExampleAddress = "1:100/201";

}  // namespace kestrune
