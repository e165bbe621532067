#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune::bench {

// One line per figure, beginning with PASS or MISS (INFO for a figure without
// a target), so that scripts/bench can gather them from every program.
void PrintFigure(std::string_view name, std::string_view measured, std::string_view target,
                 bool met);
void PrintInformation(std::string_view name, std::string_view measured);

// A value with the given number of decimals and its unit.
[[nodiscard]] std::string Format(double value, int decimals, std::string_view unit);
// 100000 as "100,000".
[[nodiscard]] std::string Grouped(std::int64_t number);

// The middle one of some measurements (the upper middle of an even number).
[[nodiscard]] double Median(std::vector<double> values);

}  // namespace kestrune::bench
