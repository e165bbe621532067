#include "console/windows.h"

#include <algorithm>
#include <new>

#include "console/console.h"
#include "console/screen.h"
#include "console/streams.h"
#include "console/terminal.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune {

WindowStackState WindowStack;

namespace {

[[nodiscard]] bool Fits(int left, int top, int right, int bottom) {
    return left >= 1 && top >= 1 && right <= ScreenColumns && bottom <= ScreenRows &&
           left + 2 <= right && top + 2 <= bottom;
}

[[nodiscard]] std::size_t RowBytes(const SavedWindow& window) {
    return static_cast<std::size_t>(window.Right - window.Left + 1) * 2;
}

void SaveRectangle(SavedWindow& window) {
    const std::size_t width = RowBytes(window);
    for (int row = window.Top; row <= window.Bottom; ++row) {
        const auto from = Video.cells.begin() + CellOffset(window.Left - 1, row - 1);
        std::copy_n(from, width, window.Cells.begin() + (row - window.Top) * width);
    }
}

void RestoreRectangle(const SavedWindow& window) {
    const std::size_t width = RowBytes(window);
    for (int row = window.Top; row <= window.Bottom; ++row) {
        const auto from = window.Cells.begin() + (row - window.Top) * width;
        std::copy_n(from, width, Video.cells.begin() + CellOffset(window.Left - 1, row - 1));
    }
}

// Cells stored straight into the grid take the current TextAttribute.
void StoreCell(std::uint8_t code, int column, int row) {
    Video.cells[CellOffset(column - 1, row - 1)] = code;
    Video.cells[CellOffset(column - 1, row - 1) + 1] = Console.TextAttribute;
}

void StoreColumn(std::uint8_t code, int column, int fromRow, int toRow) {
    for (int row = fromRow; row <= toRow; ++row) {
        StoreCell(code, column, row);
    }
}

void StoreRow(std::uint8_t code, int row, int fromColumn, int toColumn) {
    for (int column = fromColumn; column <= toColumn; ++column) {
        StoreCell(code, column, row);
    }
}

// The bottom-right corner goes straight into the grid: written through
// ConsoleOut it would scroll the screen when the window touches its last
// column and row.
void DrawFrame(const SavedWindow& window, std::uint8_t foreground, std::uint8_t background,
               std::int8_t frame) {
    SetForeground(foreground);
    SetBackground(background);
    SetWindow(1, 1, ScreenColumns, ScreenRows);
    if (frame >= 1 && frame <= static_cast<int>(FrameChars.size())) {
        const FrameStyle& style = FrameChars[frame - 1];
        const int left = window.Left;
        const int top = window.Top;
        const int right = window.Right;
        const int bottom = window.Bottom;
        StoreColumn(style[1], left, top + 1, bottom);
        StoreColumn(style[1], right, top + 1, bottom);
        CursorTo(window.Left, window.Top);
        StoreRow(style[0], top, left, right - 1);
        StoreRow(style[0], bottom, left, right - 1);
        WriteText(ConsoleOut, static_cast<char>(style[2]));
        CursorTo(window.Right, window.Top);
        WriteText(ConsoleOut, static_cast<char>(style[3]));
        CursorTo(window.Left, window.Bottom);
        WriteText(ConsoleOut, static_cast<char>(style[4]));
        StoreCell(style[5], right, bottom);
        SetWindow(window.Left + 1, window.Top + 1, window.Right - 1, window.Bottom - 1);
    }
    ClearWindow();
}

}  // namespace

void InitWindows() {
    WindowStack.Top.reset();
}

void OpenWindow(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                std::int16_t foreground, std::int16_t background, std::int8_t frame) {
    const bool fits = Fits(left, top, right, bottom);
    std::unique_ptr<SavedWindow> window;
    try {
        window = std::make_unique<SavedWindow>();
        if (fits) {
            window->Cells.resize(static_cast<std::size_t>(right + 1 - left) *
                                 static_cast<std::size_t>(bottom + 1 - top) * 2);
        }
    } catch (const std::bad_alloc&) {
        Fail(ErrorHeapOverflow, "OpenWindow", "");
    }
    window->Left = static_cast<std::uint8_t>(left);
    window->Top = static_cast<std::uint8_t>(top);
    window->Right = static_cast<std::uint8_t>(right);
    window->Bottom = static_cast<std::uint8_t>(bottom);
    if (fits) {
        SaveRectangle(*window);
    }
    window->SavedTopLeft = Console.WindowTopLeft;
    window->SavedBottomRight = Console.WindowBottomRight;
    window->SavedAttribute = Console.TextAttribute;
    window->SavedCursor = static_cast<std::uint16_t>((Video.cursorRow << 8) | Video.cursorColumn);
    window->SavedShape = Video.cursorShape;
    window->Below = std::move(WindowStack.Top);
    WindowStack.Top = std::move(window);
    if (fits) {
        DrawFrame(*WindowStack.Top, static_cast<std::uint8_t>(foreground),
                  static_cast<std::uint8_t>(background), frame);
    }
}

void CloseWindow() {
    if (WindowStack.Top == nullptr) {
        return;
    }
    std::unique_ptr<SavedWindow> window = std::move(WindowStack.Top);
    if (!window->Cells.empty()) {
        RestoreRectangle(*window);
    }
    Console.WindowTopLeft = window->SavedTopLeft;
    Console.WindowBottomRight = window->SavedBottomRight;
    Console.TextAttribute = window->SavedAttribute & 0xFF;
    Video.cursorColumn = window->SavedCursor & 0xFF;
    Video.cursorRow = window->SavedCursor >> 8;
    Video.cursorShape = window->SavedShape;
    WindowStack.Top = std::move(window->Below);
    TerminalShow();
}

}  // namespace kestrune
