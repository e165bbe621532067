#include "run/overwrite_prompts.h"

#include "console/palette.h"
#include "console/streams.h"
#include "console/windows.h"
#include "textutil/text_routines.h"

namespace kestrune {

namespace {

constexpr std::uint16_t BuzzHz = 75;
constexpr std::uint16_t BuzzMs = 100;
// The question windows' rows, and the columns of each: the one on AREAS.BBS
// stands at the left of the screen, the one on CONFIG.DOG at the right.
constexpr std::int16_t Top = 3;
constexpr std::int16_t Bottom = 6;
constexpr std::int16_t AreasLeft = 3;
constexpr std::int16_t AreasRight = 25;
constexpr std::int16_t ConfigLeft = 55;
constexpr std::int16_t ConfigRight = 77;

void OpenQuestionWindow(Console& console, std::int16_t left, std::int16_t right) {
    OpenWindow(console, left, Top, right, Bottom, QuestionFrame,
               IsColourDisplay(console) ? QuestionBackground : Black, SingleFrame);
}

void Buzz(Console& console) {
    ToneOn(console, BuzzHz);
    PauseMs(console, BuzzMs);
    ToneOff(console);
}

void WriteQuestion(Console& console, std::string_view name, const ShortString& question) {
    WriteText(console.out, ShortString(name) + " Exists!");
    WriteLineEnd(console.out);
    WriteText(console.out, question);
}

// Reads the answer line; exactly "N" after upper-casing refuses. An empty
// line the end of input gave is the default, taken with nothing typed.
Answer TakeAnswer(Console& console) {
    const ShortString line = ReadLine(console.in);
    if (line.empty() && console.terminal.InputEnded()) {
        return Answer::YesAtEndOfInput;
    }
    return UpCaseString(line) == "N" ? Answer::No : Answer::Yes;
}

}  // namespace

Answer AskOverwriteAreas(Console& console, std::string_view name) {
    OpenQuestionWindow(console, AreasLeft, AreasRight);
    ShowCursor(console);
    SetForeground(console, QuestionText);
    Buzz(console);
    WriteQuestion(console, name, "Overwrite <Y/n> ? ");
    SetForeground(console, QuestionFrame);
    const Answer answer = TakeAnswer(console);
    FlushKeyboard(console);
    CloseWindow(console);
    return answer;
}

Answer AskOverwriteConfig(Console& console, std::string_view name) {
    OpenQuestionWindow(console, ConfigLeft, ConfigRight);
    ShowCursor(console);
    SetForeground(console, QuestionText);
    ClearWindow(console);
    Buzz(console);
    // Keys pressed before the question stands, the buzz included, are not answers.
    FlushKeyboard(console);
    WriteQuestion(console, name, "Overwrite <Y/n> ?");
    const Answer answer = TakeAnswer(console);
    CloseWindow(console);
    return answer;
}

}  // namespace kestrune
