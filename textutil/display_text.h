#pragma once

#include <string>
#include <string_view>

namespace kestrune {

// Text from outside the program (a file or directory name, a line of the
// configuration) made safe to print in a message to a terminal or a log, as
// `ls -b` shows names: a control character becomes its C escape (\a \b \t \n
// \v \f \r) or three octal digits (\033 for Esc, \177 for Del), a backslash
// becomes \\, so that no byte of the text can move a terminal's cursor or
// pass for a line end, and the original can be told from what is shown.
// UTF-8 text stays as it is where it is valid and printable; every byte of a
// sequence that is not (a stray byte, an overlong form, a C1 control)
// becomes its octal escape.
[[nodiscard]] std::string EscapedForDisplay(std::string_view text);

}  // namespace kestrune
