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

// The inside the frame leaves, where the text goes, in 1-based screen
// positions, and its size.
inline constexpr std::int16_t InsideLeft = TitleLeft + 1;
inline constexpr std::int16_t InsideTop = TitleTop + 1;
inline constexpr std::int16_t InsideRight = TitleRight - 1;
inline constexpr std::int16_t InsideBottom = TitleBottom - 1;
inline constexpr int InsideColumns = InsideRight - InsideLeft + 1;
inline constexpr int InsideRows = InsideBottom - InsideTop + 1;

}  // namespace kestrune
