#pragma once

#include <string>
#include <string_view>

namespace kestrune::test {

// Bytes readable in a failure report: printable ASCII as it is, every other
// byte, the backslash and the double quote as \xNN.
[[nodiscard]] inline std::string Escaped(std::string_view bytes) {
    constexpr std::string_view Digits = "0123456789ABCDEF";
    std::string text;
    for (const char ch : bytes) {
        const auto code = static_cast<unsigned char>(ch);
        if (code >= 0x20 && code < 0x7F && ch != '\\' && ch != '"') {
            text += ch;
        } else {
            text += "\\x";
            text += Digits[code >> 4];
            text += Digits[code & 0x0F];
        }
    }
    return text;
}

}  // namespace kestrune::test
