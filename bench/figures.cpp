/*
 * Prints results as lines of aligned columns and makes the texts that go into them. Callers turn
 * their numbers into text first; the print functions only lay out the columns.
 */
#include "bench/figures.h"

#include <algorithm>
#include <cstdio>

namespace kestrune::bench {

namespace {

void PrintLine(std::string_view verdict, std::string_view name, std::string_view measured,
               std::string_view target) {
    // The views need not end in a null byte, so each goes with its length as the precision.
    std::printf("%-4.*s  %-58.*s %-18.*s %.*s\n", static_cast<int>(verdict.size()), verdict.data(),
                static_cast<int>(name.size()), name.data(), static_cast<int>(measured.size()),
                measured.data(), static_cast<int>(target.size()), target.data());
    std::fflush(stdout);
}

}  // namespace

void PrintFigure(std::string_view name, std::string_view measured, std::string_view target,
                 bool met) {
    PrintLine(met ? "PASS" : "MISS", name, measured, std::string("target ").append(target));
}

void PrintInformation(std::string_view name, std::string_view measured) {
    PrintLine("INFO", name, measured, "");
}

std::string Format(double value, int decimals, std::string_view unit) {
    // A longer text is cut to 63 characters.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f %.*s", decimals, value, static_cast<int>(unit.size()),
                  unit.data());
    return text;
}

std::string Grouped(std::int64_t number) {
    const std::string digits = std::to_string(number);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: in 100000 at i = 3.
        if (i != 0 && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return grouped;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Needs at least one value; fifteen give index 7.
    return values[values.size() / 2];
}

}  // namespace kestrune::bench
