#include "console/streams.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "textfile/break_request.h"
#include "textfile/run_error.h"

namespace kestrune {

TextFile ConsoleIn;
TextFile ConsoleOut;

namespace {

constexpr char Bell = 0x07;
constexpr char Backspace = 0x08;
constexpr char LineFeed = 0x0A;
constexpr char CarriageReturn = 0x0D;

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

[[nodiscard]] Window CurrentWindow() {
    return {Console.WindowTopLeft & 0xFF, Console.WindowTopLeft >> 8,
            Console.WindowBottomRight & 0xFF, Console.WindowBottomRight >> 8};
}

// The window's top line is lost, its bottom line becomes blanks; nothing
// outside the window moves.
void ScrollUp(const Window& window) {
    const auto width = static_cast<std::size_t>(window.right - window.left + 1) * 2;
    for (int row = window.top; row < window.bottom; ++row) {
        const auto from = Video.cells.begin() + CellOffset(window.left, row + 1);
        std::copy_n(from, width, Video.cells.begin() + CellOffset(window.left, row));
    }
    for (int column = window.left; column <= window.right; ++column) {
        Video.cells[CellOffset(column, window.bottom)] = ' ';
        Video.cells[CellOffset(column, window.bottom) + 1] = Console.TextAttribute;
    }
}

void NextRow(int& row, const Window& window) {
    if (row >= window.bottom) {
        row = window.bottom;
        ScrollUp(window);
    } else {
        ++row;
    }
}

// Puts text on the grid at the cursor and shows it. Until the terminal is
// taken over the same bytes also go to the shell's cursor as they stand;
// bells are taken out of that text and rung on their own, so each rings once.
void WriteToScreen(std::string_view text) {
    const Window window = CurrentWindow();
    const bool passing = !ScreenTakenOver();
    int column = Video.cursorColumn;
    int row = Video.cursorRow;
    std::size_t passFrom = 0;
    const auto pass = [&](std::size_t to) {
        if (passing && to > passFrom) {
            TerminalPassText(text.substr(passFrom, to - passFrom));
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
            case CarriageReturn:
                column = window.left;
                break;
            case LineFeed:
                NextRow(row, window);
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
                TerminalBell();
                break;
            default:
                Video.cells[CellOffset(column, row)] = static_cast<std::uint8_t>(text[i]);
                Video.cells[CellOffset(column, row) + 1] = Console.TextAttribute;
                if (++column > window.right) {
                    column = window.left;
                    NextRow(row, window);
                }
                break;
        }
    }
    pass(text.size());
    Video.cursorColumn = static_cast<std::uint8_t>(column);
    Video.cursorRow = static_cast<std::uint8_t>(row);
    TerminalShow();
}

}  // namespace

void BreakTest() {
    if (!BreakRequested()) {
        return;
    }
    ClearBreak();
    TerminalFlushInput();
    WriteToScreen("^C\r\n");
    throw ProgramExit{255};
}

namespace {

std::uint16_t OpenConsole(TextFile&) {
    return 0;
}

std::uint16_t CloseConsole(TextFile&) {
    return 0;
}

void DiscardConsole(TextFile&) {}

std::uint16_t DrainToScreen(TextFile& file) {
    WriteToScreen(std::string_view(file.buffer.data(), file.pos));
    // The text is on the screen now; a break ending the run here must not
    // leave it in the buffer to be shown again.
    file.pos = 0;
    BreakTest();
    return 0;
}

// The line is edited in place in the stream's buffer, so what lies beyond its
// end is still the previous line, which Ctrl-D and Ctrl-F copy back up to the
// recall limit.
std::uint16_t FillLine(TextFile& file, std::size_t& count) {
    std::size_t recallLimit = std::min(file.pos, TextBufferSize);
    std::size_t length = 0;
    const auto bufferCode = [&](std::size_t index) {
        return static_cast<std::uint8_t>(file.buffer[index]);
    };
    const auto echo = [](std::string_view text) {
        WriteToScreen(text);
        TerminalEcho(text);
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
    TerminalLineReadStarts();
    for (;;) {
        Console.PendingScanCode = 0;
        const std::uint8_t key = ReadKey();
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
                echo("\r\n");
                file.buffer[length] = CarriageReturn;
                file.buffer[length + 1] = LineFeed;
                count = length + 2;
                return 0;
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

}  // namespace

std::uint8_t ReadKey() {
    std::uint8_t code = 0;
    if (Console.PendingScanCode != 0) {
        code = Console.PendingScanCode;
        Console.PendingScanCode = 0;
    } else {
        const PcKey key = TerminalReadKey();
        if (key.code == 0 && key.scan == 0) {
            code = 0x03;
        } else {
            code = key.code;
            if (code == 0) {
                Console.PendingScanCode = key.scan;
            }
        }
    }
    BreakTest();
    return code;
}

const TextDevice ConsoleDevice = {OpenConsole,  FillLine,       DrainToScreen,
                                  CloseConsole, DiscardConsole, true};

}  // namespace kestrune
