/*
 * Turns the text screen into the bytes that bring a terminal up to date. RenderScreen compares
 * each visible cell, reduced to what this terminal can show, with the renderer's record of what is
 * already there, and emits cursor moves, pen changes and glyphs only for differences, choosing the
 * shorter of the possible sequences. The record of cells, pen and cursor is updated as the bytes
 * are appended, so each returned string must reach the terminal complete and in order.
 * PrintChangedRows is the separate path for plain text: it keeps its own record of rows and sends
 * no escape sequences.
 */
#include "console/renderer.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "console/cp437_glyphs.h"

namespace kestrune {

namespace {

// PC palette order (black, blue, green, cyan, red, magenta, brown, grey) to
// the ANSI order of SGR colours.
constexpr std::array<int, 8> AnsiColour{0, 4, 2, 6, 1, 5, 3, 7};

// Counts cells from 0, row by row; in screen.cells a cell takes two bytes, so its offset there is
// twice this index.
constexpr int CellIndex(int column, int row) {
    return row * ScreenColumns + column;
}

// Attributes that look alike on this terminal are one attribute to the
// renderer, so it never redraws a cell to no visible effect. Without colours
// only brightness (bold), a background (reverse) and the blink bit show.
int ShownAttribute(const Renderer& renderer, std::uint8_t attribute) {
    if (renderer.colours) {
        return attribute;
    }
    // For example 1Fh and 4Fh both become 7Fh: bright, on some background, not blinking.
    return 0x07 | (attribute & 0x08) | ((attribute & 0x70) != 0 ? 0x70 : 0) | (attribute & 0x80);
}

// Without UTF-8 the result is the substitute character, which AppendGlyph looks up in Cp437Ascii
// once more when drawing, so each substitute must map to itself there. With UTF-8, codes that show
// as a space all become 20h and count as blanks.
std::uint8_t ShownGlyph(const Renderer& renderer, std::uint8_t code) {
    if (!renderer.utf8) {
        return static_cast<std::uint8_t>(Cp437Ascii[code]);
    }
    return Cp437Unicode[code] == U' ' ? std::uint8_t{' '} : code;
}

// Packs glyph and attribute into one number to compare: an A in attribute 1Eh is 1E41h.
// UnknownCell must lie outside these values, or a cell of unknown content would pass for one
// already drawn.
std::int32_t ShownCell(const Renderer& renderer, const Screen& screen, int index) {
    const std::size_t offset = static_cast<std::size_t>(index) * 2;
    return ShownGlyph(renderer, screen.cells[offset]) |
           (ShownAttribute(renderer, screen.cells[offset + 1]) << 8);
}

// The number of bytes AppendGlyph writes for the glyph; the limits must stay the same as there, or
// the cost comparison goes wrong.
int GlyphLength(const Renderer& renderer, std::uint8_t glyph) {
    if (!renderer.utf8) {
        return 1;
    }
    const char32_t point = Cp437Unicode[glyph];
    return point < 0x80 ? 1 : point < 0x800 ? 2 : 3;
}

// The recursion writes the leading digits first: 205 goes through 20 and 2. The value must not be
// negative.
void AppendNumber(std::string& out, int value) {
    if (value >= 10) {
        AppendNumber(out, value / 10);
    }
    out += static_cast<char>('0' + value % 10);
}

void AppendParameter(std::string& parameters, int value) {
    if (!parameters.empty()) {
        parameters += ';';
    }
    AppendNumber(parameters, value);
}

// The SGR parameters that set every part of the attribute, after a reset.
std::string FullPen(const Renderer& renderer, int attribute) {
    // With colours 1Eh gives 0;93;44: foreground 14 is 90 + AnsiColour[6], background 1 is 40 +
    // AnsiColour[1]. Blink adds ;5.
    std::string parameters;
    if (renderer.colours) {
        parameters = "0";
        const int foreground = attribute & 0x0F;
        AppendParameter(parameters, foreground < 8 ? 30 + AnsiColour[foreground]
                                                   : 90 + AnsiColour[foreground - 8]);
        AppendParameter(parameters, 40 + AnsiColour[(attribute >> 4) & 0x07]);
    } else {
        if ((attribute & 0x08) != 0) {
            AppendParameter(parameters, 1);
        }
        if ((attribute & 0x70) != 0) {
            AppendParameter(parameters, 7);
        }
    }
    if ((attribute & 0x80) != 0) {
        AppendParameter(parameters, 5);
    }
    // Bold, reverse and blink add to what is already on, so the reset must come first. An empty
    // list needs none, since a bare ESC[m is itself the reset.
    if (!renderer.colours && !parameters.empty()) {
        parameters.insert(0, "0;");
    }
    return parameters;
}

// The SGR parameters that change only what differs.
std::string PenDifference(const Renderer& renderer, int from, int to) {
    std::string parameters;
    if (renderer.colours) {
        const int foreground = to & 0x0F;
        if ((from & 0x0F) != foreground) {
            AppendParameter(parameters, foreground < 8 ? 30 + AnsiColour[foreground]
                                                       : 90 + AnsiColour[foreground - 8]);
        }
        if ((from & 0x70) != (to & 0x70)) {
            AppendParameter(parameters, 40 + AnsiColour[(to >> 4) & 0x07]);
        }
    } else {
        if ((from & 0x08) != (to & 0x08)) {
            // 22 turns bold off, as 27 does for reverse and 25 for blink, so no reset is needed.
            AppendParameter(parameters, (to & 0x08) != 0 ? 1 : 22);
        }
        if ((from & 0x70) != (to & 0x70)) {
            AppendParameter(parameters, (to & 0x70) != 0 ? 7 : 27);
        }
    }
    if ((from & 0x80) != (to & 0x80)) {
        AppendParameter(parameters, (to & 0x80) != 0 ? 5 : 25);
    }
    return parameters;
}

// The shortest SGR sequence from the pen `from` (-1: unknown) to `to`.
std::string PenChange(const Renderer& renderer, int from, int to) {
    if (from == to) {
        return {};
    }
    // From 1Eh to 1Fh the full form is 0;97;44 and the difference just 97, so the difference wins.
    // Both attributes must come from ShownAttribute: two that differ only in bits it drops would
    // give an empty difference, which the terminal reads as a reset.
    std::string parameters = FullPen(renderer, to);
    if (from >= 0) {
        std::string difference = PenDifference(renderer, from, to);
        if (difference.size() < parameters.size()) {
            parameters = std::move(difference);
        }
    }
    return "\x1b[" + parameters + "m";
}

// Takes positions from 0 and sends them from 1, leaving out a 1 because it is the default: column
// 0, row 0 is ESC[H, and column 5, row 0 is ESC[;6H.
void AppendCursorMove(std::string& out, int column, int row) {
    out += "\x1b[";
    if (row > 0) {
        AppendNumber(out, row + 1);
    }
    if (column > 0) {
        out += ';';
        AppendNumber(out, column + 1);
    }
    out += 'H';
}

int CursorMoveLength(int column, int row) {
    std::string move;
    AppendCursorMove(move, column, row);
    return static_cast<int>(move.size());
}

int VisibleColumns(const Renderer& renderer) {
    return std::min(ScreenColumns, renderer.terminalColumns);
}

int VisibleRows(const Renderer& renderer) {
    return std::min(ScreenRows, renderer.terminalRows);
}

// The terminal's cursor must already stand on this cell, since no position is sent. The pen, the
// shown cell and the cursor are recorded to match the appended bytes.
void DrawCell(Renderer& renderer, std::string& out, int column, int row, std::int32_t cell) {
    const int attribute = cell >> 8;
    out += PenChange(renderer, renderer.pen, attribute);
    renderer.pen = attribute;
    AppendGlyph(out, static_cast<std::uint8_t>(cell & 0xFF), renderer.utf8);
    renderer.shown[CellIndex(column, row)] = cell;
    ++renderer.cursorColumn;
    if (renderer.cursorColumn >= VisibleColumns(renderer)) {
        // At the terminal's last column the cursor waits to wrap (or stands
        // beyond the screen): only an explicit move says where it is.
        renderer.cursorColumn = -1;
        renderer.cursorRow = -1;
    }
}

// Whether redrawing the unchanged cells from the cursor up to `column` costs
// no more than moving the cursor there.
bool RedrawGapIsCheaper(const Renderer& renderer, int column, int row, int attribute) {
    // Both sums end with the pen at the attribute of the wanted cell. Moving to column 12, row 5
    // takes ESC[6;13H, 7 bytes, so with no pen change up to 7 one-byte cells are redrawn instead.
    const int moveCost = CursorMoveLength(column, row) +
                         static_cast<int>(PenChange(renderer, renderer.pen, attribute).size());
    int pen = renderer.pen;
    int cost = 0;
    for (int gap = renderer.cursorColumn; gap < column; ++gap) {
        const std::int32_t cell = renderer.shown[CellIndex(gap, row)];
        cost += static_cast<int>(PenChange(renderer, pen, cell >> 8).size()) +
                GlyphLength(renderer, static_cast<std::uint8_t>(cell & 0xFF));
        pen = cell >> 8;
        // The cost can only grow from here, so the rest of the gap need not be counted.
        if (cost > moveCost) {
            return false;
        }
    }
    cost += static_cast<int>(PenChange(renderer, pen, attribute).size());
    return cost <= moveCost;
}

void Repaint(Renderer& renderer, const Screen& screen, std::string& out) {
    out += "\x1b[0 q";
    std::int32_t cleared = UnknownCell;
    if (renderer.colours && renderer.backgroundErase) {
        // Clear in the attribute most blanks have, so those need no drawing.
        std::array<int, 256> blanks{};
        for (int index = 0; index < ScreenColumns * ScreenRows; ++index) {
            const std::int32_t cell = ShownCell(renderer, screen, index);
            if ((cell & 0xFF) == ' ') {
                ++blanks[static_cast<std::size_t>(cell >> 8)];
            }
        }
        // Of equal counts the lowest attribute wins, and a screen without blanks gives 0.
        const int attribute =
            static_cast<int>(std::max_element(blanks.begin(), blanks.end()) - blanks.begin());
        // The unknown pen -1 forces the full form, for after a repaint nothing is known of the
        // terminal's state.
        out += PenChange(renderer, -1, attribute);
        renderer.pen = attribute;
        cleared = ' ' | (attribute << 8);
    } else {
        out += "\x1b[m";
        if (renderer.colours) {
            // The terminal's default colours are no PC colour.
            renderer.pen = -1;
        } else {
            renderer.pen = ShownAttribute(renderer, 0x07);
            cleared = ' ' | (renderer.pen << 8);
        }
    }
    // Must follow the pen change, because a terminal with background erase fills with the current
    // background.
    out += "\x1b[2J";
    renderer.shown.fill(cleared);
    // The clear does not move the cursor, so its place is still unknown. The -1 values make
    // RenderScreen send position and visibility again.
    renderer.cursorColumn = -1;
    renderer.cursorRow = -1;
    renderer.cursorVisible = -1;
    renderer.repaint = false;
}

void PlaceTerminalCursor(Renderer& renderer, const Screen& screen, std::string& out) {
    const int column = screen.cursorColumn;
    const int row = screen.cursorRow;
    if (renderer.cursorColumn == column && renderer.cursorRow == row) {
        return;
    }
    // On a terminal of 40 columns a cursor in column 60 is shown in column 39. The inner max keeps
    // the result at 0 when the size is given as 0.
    const int shownColumn = std::min(column, std::max(renderer.terminalColumns, 1) - 1);
    const int shownRow = std::min(row, std::max(renderer.terminalRows, 1) - 1);
    AppendCursorMove(out, shownColumn, shownRow);
    if (shownColumn == column && shownRow == row) {
        renderer.cursorColumn = column;
        renderer.cursorRow = row;
    } else {
        // A clamped cursor is not where the screen has it; recorded as unknown, it is placed again
        // on each render.
        renderer.cursorColumn = -1;
        renderer.cursorRow = -1;
    }
}

}  // namespace

void AppendGlyph(std::string& out, std::uint8_t code, bool utf8) {
    if (!utf8) {
        out += Cp437Ascii[code];
        return;
    }
    // Code 82h is U+00E9 and becomes C3 A9; C9h is U+2554 and becomes E2 95 94. Three bytes reach
    // up to U+FFFF, which bounds what the table may hold.
    const char32_t point = Cp437Unicode[code];
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

std::string RenderScreen(Renderer& renderer, const Screen& screen) {
    std::string out;
    // Comes before the comparison, since it resets the very record the loop compares with.
    if (renderer.repaint) {
        Repaint(renderer, screen, out);
    }
    const int columns = VisibleColumns(renderer);
    for (int row = 0; row < VisibleRows(renderer); ++row) {
        for (int column = 0; column < columns; ++column) {
            const std::int32_t cell = ShownCell(renderer, screen, CellIndex(column, row));
            if (renderer.shown[CellIndex(column, row)] == cell) {
                continue;
            }
            if (renderer.cursorRow != row || renderer.cursorColumn != column) {
                // Only a gap to the right on the same row can be redrawn. Its cells have just been
                // compared and found unchanged, so the record holds what belongs there.
                if (renderer.cursorRow == row && renderer.cursorColumn >= 0 &&
                    renderer.cursorColumn < column &&
                    RedrawGapIsCheaper(renderer, column, row, cell >> 8)) {
                    // DrawCell advances cursorColumn. The gap ends before a visible column, so the
                    // cursor does not reach the edge and turn into -1 inside this loop.
                    while (renderer.cursorColumn < column) {
                        const int gap = renderer.cursorColumn;
                        DrawCell(renderer, out, gap, row, renderer.shown[CellIndex(gap, row)]);
                    }
                } else {
                    AppendCursorMove(out, column, row);
                    renderer.cursorColumn = column;
                    renderer.cursorRow = row;
                }
            }
            DrawCell(renderer, out, column, row, cell);
        }
    }
    PlaceTerminalCursor(renderer, screen, out);
    const int visible = CursorHidden(screen.cursorShape) ? 0 : 1;
    if (renderer.cursorVisible != visible) {
        out += visible != 0 ? "\x1b[?25h" : "\x1b[?25l";
        renderer.cursorVisible = visible;
    }
    return out;
}

std::string PrintChangedRows(PlainPrinter& printer, const Screen& screen, bool utf8) {
    std::string text;
    for (int row = 0; row < ScreenRows; ++row) {
        int end = ScreenColumns;
        // Only the glyph counts, so a trailing space on a coloured background is cut off as well.
        const auto blank = [&](int column) {
            const std::uint8_t code = screen.cells[CellOffset(column, row)];
            return utf8 ? Cp437Unicode[code] == U' ' : Cp437Ascii[code] == ' ';
        };
        while (end > 0 && blank(end - 1)) {
            --end;
        }
        std::string line;
        for (int column = 0; column < end; ++column) {
            AppendGlyph(line, screen.cells[CellOffset(column, row)], utf8);
        }
        std::string& printed = printer.printed[static_cast<std::size_t>(row)];
        // A changed row is printed again whole. One that has become blank prints an empty line,
        // while one that was blank before prints nothing.
        if (line != printed) {
            text += line;
            text += '\n';
            printed = std::move(line);
        }
    }
    return text;
}

}  // namespace kestrune
