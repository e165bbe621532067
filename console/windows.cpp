/*
 * Keeps a stack of pop-up windows over the console's cell grid. An open checks the rectangle,
 * allocates a record, copies the covered cells and the console state into it, pushes it and only
 * then draws; a close pops the record, writes both back and shows the screen. Each record owns the
 * one below it, so the top pointer holds the whole stack. Positions are 1-based here and lose 1
 * where CellOffset is called.
 */
#include "console/windows.h"

#include <algorithm>
#include <new>

#include "console/console.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "textfile/run_error.h"
#include "textfile/text_file.h"

namespace kestrune {

namespace {

// At least one column and row must lie between the borders: columns 3 to 5 fit with column 4
// inside, 3 to 4 do not.
[[nodiscard]] bool Fits(int left, int top, int right, int bottom) {
    return left >= 1 && top >= 1 && right <= ScreenColumns && bottom <= ScreenRows &&
           left + 2 <= right && top + 2 <= bottom;
}

// Two bytes for each column, both ends included: columns 3 to 25 are 23 cells, so 46 bytes.
[[nodiscard]] std::size_t RowBytes(const SavedWindow& window) {
    return static_cast<std::size_t>(window.right - window.left + 1) * 2;
}

// The rectangle must have passed Fits and the record's cells must already have their full size,
// since copy_n checks no bounds. The row at top lands at offset 0.
void SaveRectangle(const Screen& video, SavedWindow& window) {
    const std::size_t width = RowBytes(window);
    for (int row = window.top; row <= window.bottom; ++row) {
        const auto from = video.cells.begin() + CellOffset(window.left - 1, row - 1);
        std::copy_n(from, width, window.cells.begin() + (row - window.top) * width);
    }
}

// Reads the layout SaveRectangle wrote, so the two must change together.
void RestoreRectangle(Screen& video, const SavedWindow& window) {
    const std::size_t width = RowBytes(window);
    for (int row = window.top; row <= window.bottom; ++row) {
        const auto from = window.cells.begin() + (row - window.top) * width;
        std::copy_n(from, width, video.cells.begin() + CellOffset(window.left - 1, row - 1));
    }
}

// Cells stored straight into the grid take the current text attribute.
void StoreCell(Console& console, std::uint8_t code, int column, int row) {
    console.video.cells[CellOffset(column - 1, row - 1)] = code;
    console.video.cells[CellOffset(column - 1, row - 1) + 1] = console.state.textAttribute;
}

void StoreColumn(Console& console, std::uint8_t code, int column, int fromRow, int toRow) {
    for (int row = fromRow; row <= toRow; ++row) {
        StoreCell(console, code, column, row);
    }
}

void StoreRow(Console& console, std::uint8_t code, int row, int fromColumn, int toColumn) {
    for (int column = fromColumn; column <= toColumn; ++column) {
        StoreCell(console, code, column, row);
    }
}

// The bottom-right corner goes straight into the grid: written through
// console.out it would scroll the screen when the window touches its last
// column and row.
void DrawFrame(Console& console, const SavedWindow& window, std::uint8_t foreground,
               std::uint8_t background, std::int8_t frame) {
    // The colours come first, because the stored cells take the text attribute set here.
    SetForeground(console, foreground);
    SetBackground(console, background);
    // With the whole screen as the window, the positions below are screen positions whatever
    // window was current, and a frame outside the table leaves the full screen to be cleared.
    SetWindow(console, 1, 1, ScreenColumns, ScreenRows);
    if (frame >= 1 && frame <= static_cast<int>(FrameChars.size())) {
        const FrameStyle& style = FrameChars[frame - 1];
        const int left = window.left;
        const int top = window.top;
        const int right = window.right;
        const int bottom = window.bottom;
        // The sides run down into the bottom row, and the horizontal lines start on the left
        // corners; the corners are drawn last and replace both.
        StoreColumn(console, style[1], left, top + 1, bottom);
        StoreColumn(console, style[1], right, top + 1, bottom);
        CursorTo(console, window.left, window.top);
        StoreRow(console, style[0], top, left, right - 1);
        StoreRow(console, style[0], bottom, left, right - 1);
        WriteText(console.out, static_cast<char>(style[2]));
        CursorTo(console, window.right, window.top);
        WriteText(console.out, static_cast<char>(style[3]));
        CursorTo(console, window.left, window.bottom);
        WriteText(console.out, static_cast<char>(style[4]));
        StoreCell(console, style[5], right, bottom);
        // One cell in on each side: a frame 3,3 to 25,6 gives the window 4,4 to 24,5.
        SetWindow(console, window.left + 1, window.top + 1, window.right - 1, window.bottom - 1);
    }
    ClearWindow(console);
}

}  // namespace

// Dropping the top record frees the ones below it too; no cells are put back.
void InitWindows(Console& console) {
    console.windows.top.reset();
}

void OpenWindow(Console& console, std::int16_t left, std::int16_t top, std::int16_t right,
                std::int16_t bottom, std::int16_t foreground, std::int16_t background,
                std::int8_t frame) {
    // Tested on the full 16-bit values: a right edge of 300 cut to a byte would be 44 and look
    // valid.
    const bool fits = Fits(left, top, right, bottom);
    std::unique_ptr<SavedWindow> window;
    try {
        window = std::make_unique<SavedWindow>();
        if (fits) {
            // The size must match what SaveRectangle copies: 3,3 to 25,6 is 23 columns by 4 rows,
            // 184 bytes.
            window->cells.resize(static_cast<std::size_t>(right + 1 - left) *
                                 static_cast<std::size_t>(bottom + 1 - top) * 2);
        }
    } catch (const std::bad_alloc&) {
        Fail(ErrorHeapOverflow, "OpenWindow", "");
    }
    // For a refused rectangle these bytes may be cut off, but with no cells the close does not use
    // them.
    window->left = static_cast<std::uint8_t>(left);
    window->top = static_cast<std::uint8_t>(top);
    window->right = static_cast<std::uint8_t>(right);
    window->bottom = static_cast<std::uint8_t>(bottom);
    const Screen& video = console.video;
    if (fits) {
        SaveRectangle(video, *window);
    }
    window->savedTopLeft = console.state.windowTopLeft;
    window->savedBottomRight = console.state.windowBottomRight;
    window->savedAttribute = console.state.textAttribute;
    // Row in the high byte, column in the low, both 0-based: row 13 and column 32 give 0x0D20.
    window->savedCursor = static_cast<std::uint16_t>((video.cursorRow << 8) | video.cursorColumn);
    window->savedShape = video.cursorShape;
    // The old top moves into the new record first; assigning top before that would destroy the
    // windows below.
    window->below = std::move(console.windows.top);
    console.windows.top = std::move(window);
    if (fits) {
        // The terminal is told before drawing, while the text about to be covered is still in the
        // grid.
        console.terminal.WindowOpens();
        DrawFrame(console, *console.windows.top, static_cast<std::uint8_t>(foreground),
                  static_cast<std::uint8_t>(background), frame);
    }
}

void CloseWindow(Console& console) {
    if (console.windows.top == nullptr) {
        return;
    }
    // The local pointer now owns the record, which is freed on return.
    std::unique_ptr<SavedWindow> window = std::move(console.windows.top);
    Screen& video = console.video;
    if (!window->cells.empty()) {
        RestoreRectangle(video, *window);
    }
    console.state.windowTopLeft = window->savedTopLeft;
    console.state.windowBottomRight = window->savedBottomRight;
    console.state.textAttribute = window->savedAttribute & 0xFF;
    video.cursorColumn = window->savedCursor & 0xFF;
    video.cursorRow = window->savedCursor >> 8;
    video.cursorShape = window->savedShape;
    // The rest of the stack is handed back before the record dies, or it would be freed along with
    // it.
    console.windows.top = std::move(window->below);
    // Shown last, once cells and cursor are restored, and also after closing a refused window.
    console.terminal.Show(video);
}

}  // namespace kestrune
