#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "convert/data_files.h"
#include "convert/outputs.h"

namespace kestrune::test {

// The names among `names` that a run did not make and a test did not ask
// for: neither the configuration nor an output of the table nor one of
// `expected`. A temporary left behind or a backup nobody asked for shows
// here; a new output of the table does not.
[[nodiscard]] inline std::vector<std::string> Strays(
    const std::vector<std::string>& names, std::initializer_list<std::string_view> expected = {}) {
    std::vector<std::string> strays;
    for (const std::string& name : names) {
        const bool known = name == "DAZIRIV.CFG" || OutputFileNamed(name) != nullptr ||
                           std::ranges::find(expected, name) != expected.end();
        if (!known) {
            strays.push_back(name);
        }
    }
    return strays;
}

// The line of a dry run's report that begins with the output's name, empty
// when there is none.
[[nodiscard]] inline std::string ReportLine(std::string_view report, std::string_view name) {
    const std::string start = std::string(name) + ": ";
    for (std::size_t at = 0; at < report.size();) {
        const std::size_t end = std::min(report.find('\n', at), report.size());
        if (report.substr(at, end - at).starts_with(start)) {
            return std::string(report.substr(at, end - at));
        }
        at = end + 1;
    }
    return {};
}

}  // namespace kestrune::test
