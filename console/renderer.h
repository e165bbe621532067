#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/screen.h"

namespace kestrune {

// What the terminal shows, as far as the renderer has made it so. Each render
// sends only what differs between this and the screen, and updates it.
struct Renderer {
    // How the terminal is driven, fixed at start-up (the size changes with it).
    bool utf8 = true;
    bool colours = true;
    // Erasing fills cells with the current background colour, as terminfo's
    // bce says, so a clear can stand for drawing every blank.
    bool backgroundErase = true;
    int terminalColumns = ScreenColumns;
    int terminalRows = ScreenRows;

    // The next render clears the terminal and draws the whole screen.
    bool repaint = true;
    // Per cell the glyph as shown (low byte) and the attribute as shown
    // (next byte); UnknownCell where the terminal's content is unknown.
    std::array<std::int32_t, ScreenColumns * ScreenRows> shown{};
    // Terminal cursor position, or -1 where it is unknown.
    int cursorColumn = -1;
    int cursorRow = -1;
    // -1 unknown, else 0 or 1.
    int cursorVisible = -1;
    // The attribute (as shown) that the terminal's SGR state draws in, or
    // -1 when unknown.
    int pen = -1;
};

inline constexpr std::int32_t UnknownCell = -1;

// Everything to send so that the terminal shows the screen and its cursor;
// empty when it already does.
[[nodiscard]] std::string RenderScreen(Renderer& renderer, const Screen& screen);

// Appends the glyph of a code page 437 code: UTF-8, or its ASCII look-alike.
void AppendGlyph(std::string& out, std::uint8_t code, bool utf8);

// Plain output: the text of each row as last printed, without trailing
// blanks; all empty before the first print.
struct PlainPrinter {
    std::array<std::string, ScreenRows> printed;
};

// The rows whose text differs from what was printed last (so, the first
// time, those holding anything but blanks), top to bottom, without trailing
// blanks, each ended by a newline; remembers them as printed.
[[nodiscard]] std::string PrintChangedRows(PlainPrinter& printer, const Screen& screen, bool utf8);

}  // namespace kestrune
