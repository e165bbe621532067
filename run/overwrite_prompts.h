#pragma once

#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/palette.h"

namespace kestrune {

struct Console;

// The question windows' colours: the frame and the answer, the question's
// text, and the background on a colour display (black on a monochrome one).
inline constexpr std::uint8_t QuestionFrame = White;
inline constexpr std::uint8_t QuestionText = Yellow;
inline constexpr std::uint8_t QuestionBackground = Red;

// How a question was answered: typed, or by default, with nothing typed,
// once the input had reached its end.
enum class Answer : std::uint8_t { Yes, No, YesAtEndOfInput };

[[nodiscard]] constexpr bool Accepts(Answer answer) {
    return answer != Answer::No;
}

// Each asks in a small framed window, with a low buzz, whether the existing
// file `name` may be replaced: a single "N", in either case, refuses; every
// other answer accepts. The window leaves no trace. The one on AREAS.BBS
// stands at the left of the screen, the one on CONFIG.DOG at the right.
[[nodiscard]] Answer AskOverwriteAreas(Console& console, std::string_view name);
[[nodiscard]] Answer AskOverwriteConfig(Console& console, std::string_view name);

}  // namespace kestrune
