#include "console/streams.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "textfile/break_request.h"
#include "textfile/run_error.h"

namespace kestrune {

namespace {

constexpr char Bell = 0x07;
constexpr char Backspace = 0x08;

// Keys of the line editor.
constexpr std::uint8_t KeyCtrlA = 0x01;
constexpr std::uint8_t KeyCtrlD = 0x04;
constexpr std::uint8_t KeyCtrlF = 0x06;
constexpr std::uint8_t KeyBackspace = 0x08;
constexpr std::uint8_t KeyEnter = 0x0D;
constexpr std::uint8_t KeyCtrlS = 0x13;
constexpr std::uint8_t KeyEsc = 0x1B;
constexpr std::uint8_t KeyCtrlBackspace = 0x7F;

struct Window {
    int left;
    int top;
    int right;
    int bottom;
};

[[nodiscard]] Window CurrentWindow(const ConsoleState& state) {
    return {state.windowTopLeft & 0xFF, state.windowTopLeft >> 8, state.windowBottomRight & 0xFF,
            state.windowBottomRight >> 8};
}

// The window's top line is lost, its bottom line becomes blanks; nothing
// outside the window moves.
void ScrollUp(Console& console, const Window& window) {
    auto& cells = console.video.cells;
    const auto width = static_cast<std::size_t>(window.right - window.left + 1) * 2;
    for (int row = window.top; row < window.bottom; ++row) {
        const auto from = cells.begin() + CellOffset(window.left, row + 1);
        std::copy_n(from, width, cells.begin() + CellOffset(window.left, row));
    }
    for (int column = window.left; column <= window.right; ++column) {
        cells[CellOffset(column, window.bottom)] = ' ';
        cells[CellOffset(column, window.bottom) + 1] = console.state.textAttribute;
    }
}

void NextRow(Console& console, int& row, const Window& window) {
    if (row >= window.bottom) {
        row = window.bottom;
        ScrollUp(console, window);
    } else {
        ++row;
    }
}

// Puts text on the grid at the cursor and shows it. Until the terminal is
// taken over the same bytes also go to the shell's cursor as they stand;
// bells are taken out of that text and rung on their own, so each rings once.
void WriteToScreen(Console& console, std::string_view text) {
    Screen& video = console.video;
    const Window window = CurrentWindow(console.state);
    const bool passing = !ScreenTakenOver(console);
    int column = video.cursorColumn;
    int row = video.cursorRow;
    std::size_t passFrom = 0;
    const auto pass = [&](std::size_t to) {
        if (passing && to > passFrom) {
            console.terminal.PassText(text.substr(passFrom, to - passFrom));
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
            case CarriageReturn:
                column = window.left;
                break;
            case LineFeed:
                NextRow(console, row, window);
                break;
            case Backspace:
                // Also when the cursor was placed left of the window: the
                // column never leaves the grid.
                if (column > window.left) {
                    --column;
                }
                break;
            case Bell:
                pass(i);
                passFrom = i + 1;
                console.terminal.Bell();
                break;
            default:
                video.cells[CellOffset(column, row)] = static_cast<std::uint8_t>(text[i]);
                video.cells[CellOffset(column, row) + 1] = console.state.textAttribute;
                if (++column > window.right) {
                    column = window.left;
                    NextRow(console, row, window);
                }
                break;
        }
    }
    pass(text.size());
    video.cursorColumn = static_cast<std::uint8_t>(column);
    video.cursorRow = static_cast<std::uint8_t>(row);
    console.terminal.Show(video);
}

// What the current window shows up to the cursor, from its first row that
// holds anything: the question a line read waits on (see
// Terminal::LineReadStarts).
[[nodiscard]] std::string WindowTextToCursor(const Console& console) {
    const Screen& video = console.video;
    const Window window = CurrentWindow(console.state);
    std::string text;
    for (int row = window.top; row <= video.cursorRow && row <= window.bottom; ++row) {
        const bool cursorRow = row == video.cursorRow;
        const int end = cursorRow ? video.cursorColumn : window.right + 1;
        std::string line;
        for (int column = window.left; column < end; ++column) {
            line += static_cast<char>(video.cells[CellOffset(column, row)]);
        }
        if (!cursorRow) {
            line.erase(line.find_last_not_of(' ') + 1);
        }
        if (!text.empty() || !line.empty()) {
            text += line;
            if (!cursorRow) {
                text += "\r\n";
            }
        }
    }
    return text;
}

// The key's code, or 03h for the break key; an extended key leaves its scan
// code pending.
[[nodiscard]] std::uint8_t NextKeyCode(Console& console) {
    std::uint8_t& pending = console.state.pendingScanCode;
    if (pending != 0) {
        const std::uint8_t code = pending;
        pending = 0;
        return code;
    }
    const PcKey key = console.terminal.ReadKey();
    if (key.code == 0 && key.scan == 0) {
        return 0x03;
    }
    if (key.code == 0) {
        pending = key.scan;
    }
    return key.code;
}

[[nodiscard]] Console& OwnerOf(const TextFile& file) {
    return *static_cast<Console*>(file.owner);
}

// Device functions never throw: a failure of the terminal becomes its
// number, and its location is kept for the report.
template <typename Action>
[[nodiscard]] std::uint16_t Guarded(Console& console, Action action) {
    try {
        action();
        return 0;
    } catch (const RunError& error) {
        console.streamFailure = error.location;
        NoteSystemError(error.error);
        return static_cast<std::uint16_t>(error.status);
    }
}

std::uint16_t OpenConsole(TextFile&) {
    return 0;
}

std::uint16_t CloseConsole(TextFile&) {
    return 0;
}

void DiscardConsole(TextFile&) {}

std::uint16_t DrainToScreen(TextFile& file) {
    Console& console = OwnerOf(file);
    return Guarded(console,
                   [&] { WriteToScreen(console, std::string_view(file.buffer.data(), file.pos)); });
}

std::uint16_t MarkBreak(TextFile& file) {
    Console& console = OwnerOf(file);
    return Guarded(console, [&] { ShowBreakMark(console); });
}

std::string_view StreamFailure(const TextFile& file) {
    return OwnerOf(file).streamFailure;
}

// The line is edited in place in the stream's buffer, so what lies beyond its
// end is still the previous line, which Ctrl-D and Ctrl-F copy back up to the
// recall limit. A break stops the editing where it stands, with nothing
// read, for the text-file layer to end the run.
void EditLine(Console& console, TextFile& file, std::size_t& count) {
    std::size_t recallLimit = std::min(file.pos, TextBufferSize);
    std::size_t length = 0;
    const auto bufferCode = [&](std::size_t index) {
        return static_cast<std::uint8_t>(file.buffer[index]);
    };
    const auto echo = [&](std::string_view text) {
        WriteToScreen(console, text);
        console.terminal.Echo(text);
    };
    // The limit of 126 keeps room for the line end whatever the buffer holds.
    const auto recallOne = [&] {
        if (length >= recallLimit || length >= MaxInputLength || bufferCode(length) < 0x20) {
            return false;
        }
        echo(std::string_view(&file.buffer[length], 1));
        ++length;
        return true;
    };
    const auto eraseOne = [&] {
        --length;
        echo("\b \b");
    };
    count = 0;
    console.terminal.LineReadStarts(WindowTextToCursor(console));
    for (;;) {
        console.state.pendingScanCode = 0;
        const std::uint8_t key = NextKeyCode(console);
        if (BreakRequested()) {
            return;
        }
        switch (key) {
            case KeyBackspace:
            case KeyCtrlS:
                if (length > 0) {
                    eraseOne();
                }
                break;
            case KeyEsc:
            case KeyCtrlA:
            case KeyCtrlBackspace:
                while (length > 0) {
                    eraseOne();
                }
                break;
            case KeyCtrlD:
                recallOne();
                break;
            case KeyCtrlF:
                while (recallOne()) {
                }
                break;
            case KeyEnter:
                console.terminal.AnswerTyped();
                echo("\r\n");
                file.buffer[length] = CarriageReturn;
                file.buffer[length + 1] = LineFeed;
                count = length + 2;
                return;
            default:
                if (key >= 0x20 && length < MaxInputLength) {
                    file.buffer[length] = static_cast<char>(key);
                    echo(std::string_view(&file.buffer[length], 1));
                    ++length;
                    recallLimit = std::max(recallLimit, length);
                }
                break;
        }
    }
}

std::uint16_t FillLine(TextFile& file, std::size_t& count) {
    Console& console = OwnerOf(file);
    return Guarded(console, [&] { EditLine(console, file, count); });
}

constexpr TextDevice Device = {
    .open = OpenConsole,
    .fill = FillLine,
    .drain = DrainToScreen,
    .close = CloseConsole,
    .discard = DiscardConsole,
    .drainEveryWrite = true,
    .breakMark = MarkBreak,
    .failureLocation = StreamFailure,
};

}  // namespace

const TextDevice& ConsoleDevice() {
    return Device;
}

void ShowBreakMark(Console& console) {
    console.terminal.FlushInput();
    WriteToScreen(console, "^C\r\n");
}

void BreakTest(Console& console) {
    if (!BreakRequested()) {
        return;
    }
    // The request stands until its mark is shown, so that a mark the screen
    // cannot take still ends the run as the break (see RunToEnd).
    ShowBreakMark(console);
    ClearBreak();
    throw ProgramExit{BreakStatus};
}

std::uint8_t ReadKey(Console& console) {
    const std::uint8_t code = NextKeyCode(console);
    BreakTest(console);
    return code;
}

}  // namespace kestrune
