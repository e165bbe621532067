#pragma once

#include <cstdint>

namespace kestrune {

// The window in which the run and the writers report each step: its outer
// corners as 1-based screen positions, and the field every message is
// centred in.
inline constexpr std::int16_t TitleLeft = 20;
inline constexpr std::int16_t TitleTop = 10;
inline constexpr std::int16_t TitleRight = 60;
inline constexpr std::int16_t TitleBottom = 18;
inline constexpr std::uint8_t MessageWidth = 38;

}  // namespace kestrune
