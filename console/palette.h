#pragma once

#include <cstdint>

namespace kestrune {

// The PC text palette numbers the program paints with: foregrounds 0 to 15,
// backgrounds 0 to 7.
inline constexpr std::uint8_t Black = 0;
inline constexpr std::uint8_t Blue = 1;
inline constexpr std::uint8_t Red = 4;
inline constexpr std::uint8_t LightCyan = 11;
inline constexpr std::uint8_t LightRed = 12;
inline constexpr std::uint8_t Yellow = 14;
inline constexpr std::uint8_t White = 15;

}  // namespace kestrune
