// Console scenarios for the terminal tests, one per mode named on the
// command line (then -q for quiet); each waits for keys at the points where
// a test looks.
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/program_end.h"
#include "console/streams.h"
#include "console/terminal.h"
#include "console/windows.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune {
namespace {

void Say(std::string_view text) {
    WriteText(ConsoleOut, ShortString(text));
    WriteLineEnd(ConsoleOut);
}

void OpenTitleWindow() {
    ClearWindow();
    OpenWindow(20, 10, 60, 18, 15, 1, 2);
}

std::string Hex(std::uint8_t code) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    return {Digits[code >> 4], Digits[code & 0x0F]};
}

// The title window, then a question window over it, closed again.
int Windows() {
    OpenTitleWindow();
    Say("Title");
    HideCursor();
    static_cast<void>(ReadKey());
    OpenWindow(3, 3, 25, 6, 15, 4, 1);
    ShowCursor();
    WriteText(ConsoleOut, ShortString("Question"));
    static_cast<void>(ReadKey());
    CloseWindow();
    Say("Closed");
    static_cast<void>(ReadKey());
    PlaceCursor(1, 24);
    ShowCursor();
    return 0;
}

// One line read in the title window and shown back.
int Line() {
    OpenTitleWindow();
    ShowCursor();
    WriteText(ConsoleOut, ShortString("Answer: "));
    const ShortString answer = ReadLine(ConsoleIn);
    Say("Got [" + std::string(answer.view()) + "]");
    PlaceCursor(1, 24);
    return 0;
}

// Every key read shown as its code in hex, until a q.
int Keys() {
    ClearWindow();
    Say("Keys:");
    for (;;) {
        const std::uint8_t code = ReadKey();
        WriteText(ConsoleOut, ShortString(Hex(code) + " "));
        if (code == 'q') {
            WriteLineEnd(ConsoleOut);
            return 0;
        }
    }
}

// Text before the screen is taken over goes out as it stands.
int Passthrough() {
    Say("Before the take-over");
    return 10;
}

TextFile Output;

// An output half written, for the ways out that must leave the old file.
void StartOutput() {
    BindText(Output, ShortString("OUT.TXT"));
    OpenWrite(Output);
    WriteText(Output, ShortString("new text"));
    WriteLineEnd(Output);
}

// Waits for a key while the output is being written.
int Writing() {
    OpenTitleWindow();
    StartOutput();
    Say("Writing");
    static_cast<void>(ReadKey());
    CloseText(Output);
    return 0;
}

// Exceptions that no part of the program expects, while an output is open.
[[noreturn]] void Throw(std::string_view kind) {
    OpenTitleWindow();
    StartOutput();
    Say("Throwing");
    if (kind == "bad-alloc") {
        throw std::bad_alloc();
    }
    if (kind == "runtime-error") {
        throw std::runtime_error("not expected");
    }
    throw 42;
}

// Points where a test can count what drawing the title window and echoing
// one key cost.
int Measure() {
    ClearWindow();
    static_cast<void>(ReadKey());
    OpenWindow(20, 10, 60, 18, 15, 1, 2);
    static_cast<void>(ReadLine(ConsoleIn));
    return 0;
}

int Failure() {
    OpenTitleWindow();
    Say("Failing");
    Fail(2, "OpenRead", "Daziriv.cfg");
}

int Bell() {
    OpenTitleWindow();
    ToneOn(18);
    ToneOn(75);
    PauseMs(100);
    ToneOff();
    WriteText(ConsoleOut, ShortString("Bell\a"));
    Say("Rang");
    static_cast<void>(ReadKey());
    return 0;
}

int Run(std::string_view mode) {
    InitConsole();
    InitWindows();
    if (mode == "windows") {
        return Windows();
    }
    if (mode == "line") {
        return Line();
    }
    if (mode == "keys") {
        return Keys();
    }
    if (mode == "passthrough") {
        return Passthrough();
    }
    if (mode == "measure") {
        return Measure();
    }
    if (mode == "failure") {
        return Failure();
    }
    if (mode == "bell") {
        return Bell();
    }
    if (mode == "writing") {
        return Writing();
    }
    if (mode.starts_with("throw-")) {
        Throw(mode.substr(6));
    }
    std::fprintf(stderr, "console_driver: unknown mode\n");
    return 64;
}

}  // namespace
}  // namespace kestrune

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc > 2 && std::string_view(argv[2]) == "-q") {
        kestrune::TerminalSetQuiet();
    }
    return kestrune::RunToEnd([&] { return kestrune::Run(mode); });
}
