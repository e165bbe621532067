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
#include "console/terminal_posix.h"
#include "console/windows.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune {
namespace {

void Say(Console& console, std::string_view text) {
    WriteText(console.out, ShortString(text));
    WriteLineEnd(console.out);
}

void OpenTitleWindow(Console& console) {
    ClearWindow(console);
    OpenWindow(console, 20, 10, 60, 18, 15, 1, 2);
}

std::string Hex(std::uint8_t code) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    return {Digits[code >> 4], Digits[code & 0x0F]};
}

// The title window, then a question window over it, closed again.
int Windows(Console& console) {
    OpenTitleWindow(console);
    Say(console, "Title");
    HideCursor(console);
    static_cast<void>(ReadKey(console));
    OpenWindow(console, 3, 3, 25, 6, 15, 4, 1);
    ShowCursor(console);
    WriteText(console.out, ShortString("Question"));
    static_cast<void>(ReadKey(console));
    CloseWindow(console);
    Say(console, "Closed");
    static_cast<void>(ReadKey(console));
    PlaceCursor(console, 1, 24);
    ShowCursor(console);
    return 0;
}

// One line read in the title window and shown back.
int Line(Console& console) {
    OpenTitleWindow(console);
    ShowCursor(console);
    WriteText(console.out, ShortString("Answer: "));
    const ShortString answer = ReadLine(console.in);
    Say(console, "Got [" + std::string(answer.view()) + "]");
    PlaceCursor(console, 1, 24);
    return 0;
}

// Every key read shown as its code in hex, until a q.
int Keys(Console& console) {
    ClearWindow(console);
    Say(console, "Keys:");
    for (;;) {
        const std::uint8_t code = ReadKey(console);
        WriteText(console.out, ShortString(Hex(code) + " "));
        if (code == 'q') {
            WriteLineEnd(console.out);
            return 0;
        }
    }
}

// Text before the screen is taken over goes out as it stands.
int Passthrough(Console& console) {
    Say(console, "Before the take-over");
    return 10;
}

// An output half written, for the ways out that must leave the old file.
void StartOutput(TextFile& output) {
    BindText(output, ShortString("OUT.TXT"));
    OpenWrite(output);
    WriteText(output, ShortString("new text"));
    WriteLineEnd(output);
}

// Waits for a key while the output is being written.
int Writing(Console& console, TextFile& output) {
    OpenTitleWindow(console);
    StartOutput(output);
    Say(console, "Writing");
    static_cast<void>(ReadKey(console));
    CloseText(output);
    return 0;
}

// Exceptions that no part of the program expects, while an output is open:
// the output outlives the body, so that only the end of the run can remove
// its temporary file.
[[noreturn]] void Throw(Console& console, TextFile& output, std::string_view kind) {
    OpenTitleWindow(console);
    StartOutput(output);
    Say(console, "Throwing");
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
int Measure(Console& console) {
    ClearWindow(console);
    static_cast<void>(ReadKey(console));
    OpenWindow(console, 20, 10, 60, 18, 15, 1, 2);
    static_cast<void>(ReadLine(console.in));
    return 0;
}

int Failure(Console& console) {
    OpenTitleWindow(console);
    Say(console, "Failing");
    Fail(2, "OpenRead", "Daziriv.cfg");
}

int Bell(Console& console) {
    OpenTitleWindow(console);
    ToneOn(console, 18);
    ToneOn(console, 75);
    PauseMs(console, 100);
    ToneOff(console);
    WriteText(console.out, ShortString("Bell\a"));
    Say(console, "Rang");
    static_cast<void>(ReadKey(console));
    return 0;
}

// After a key, more lines than a stopped terminal takes: the window scrolls
// and repaints at every line, so a write to the terminal is waiting.
int Flood(Console& console) {
    OpenTitleWindow(console);
    Say(console, "Flooding");
    static_cast<void>(ReadKey(console));
    for (int line = 0; line < 1000; ++line) {
        Say(console, "A line among many, to fill the terminal's buffer " + std::to_string(line));
    }
    return 0;
}

// The run's closing pause, then its last screen, or a failure and its report.
int Pause(Console& console, bool fails) {
    OpenTitleWindow(console);
    Say(console, "Pausing");
    PauseMs(console, 1500);
    if (fails) {
        Fail(2, "OpenRead", "Daziriv.cfg");
    }
    console.terminal.WorkDone();
    Say(console, "Done");
    return 0;
}

int Run(Console& console, TextFile& output, std::string_view mode) {
    InitConsole(console);
    InitWindows(console);
    if (mode == "windows") {
        return Windows(console);
    }
    if (mode == "line") {
        return Line(console);
    }
    if (mode == "keys") {
        return Keys(console);
    }
    if (mode == "passthrough") {
        return Passthrough(console);
    }
    if (mode == "measure") {
        return Measure(console);
    }
    if (mode == "failure") {
        return Failure(console);
    }
    if (mode == "bell") {
        return Bell(console);
    }
    if (mode == "pause" || mode == "pause-failure") {
        return Pause(console, mode == "pause-failure");
    }
    if (mode == "flood") {
        return Flood(console);
    }
    if (mode == "writing") {
        return Writing(console, output);
    }
    if (mode.starts_with("throw-")) {
        Throw(console, output, mode.substr(6));
    }
    std::fprintf(stderr, "console_driver: unknown mode\n");
    return 64;
}

}  // namespace
}  // namespace kestrune

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    kestrune::PosixTerminal terminal;
    kestrune::Console console(terminal);
    kestrune::TextFile output;
    if (argc > 2 && std::string_view(argv[2]) == "-q") {
        terminal.SetQuiet();
    }
    return kestrune::RunToEnd(console, [&] { return kestrune::Run(console, output, mode); });
}
