/*
 * Feeds a program's output bytes to a libvterm emulator and lets tests ask what the resulting
 * screen holds. Feed drives the parser, and the callbacks record properties, bells and scrolled
 * lines in the view as bytes are processed. Cells and the cursor are instead read from the
 * emulator on request, so they reflect everything fed so far. RowText builds on Cell, and Text and
 * Find build on RowText.
 */
#include "tests/terminal_view.h"

#include <vterm.h>

#include <array>

#include "console/cp437_glyphs.h"

namespace kestrune::test {

namespace {

// ANSI colour order back to the PC palette.
constexpr std::array<int, 8> PcColour{0, 4, 2, 6, 1, 5, 3, 7};

int PcFromTerminalColour(const VTermColor& colour, bool foreground) {
    // The default marking is a flag beside the colour's type, so it is tested before the type.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
        return -1;
    }
    if (!VTERM_COLOR_IS_INDEXED(&colour) || colour.indexed.idx > 15) {
        return -2;
    }
    const int index = colour.indexed.idx;
    // PcColour swaps the red and blue bits and the bright half keeps its offset: ANSI 9 gives 8 +
    // PcColour[1] = 12.
    return index < 8 ? PcColour[index] : 8 + PcColour[index - 8];
}

int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto& view = *static_cast<TerminalView*>(user);
    switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            view.cursorVisible = value->boolean != 0;
            break;
        case VTERM_PROP_ALTSCREEN:
            // Sticky: leaving the alternate screen does not clear it.
            view.alternateScreenUsed = view.alternateScreenUsed || value->boolean != 0;
            break;
        case VTERM_PROP_CURSORSHAPE:
            view.cursorShape = value->number;
            break;
        default:
            break;
    }
    return 1;
}

int OnBell(void* user) {
    ++static_cast<TerminalView*>(user)->bells;
    return 1;
}

int OnPushLine(int, const VTermScreenCell*, void* user) {
    ++static_cast<TerminalView*>(user)->scrolledLines;
    return 1;
}

// libvterm keeps a pointer to this table, not a copy, so it must outlive every view.
const VTermScreenCallbacks Callbacks = {
    .damage = nullptr,
    .moverect = nullptr,
    .movecursor = nullptr,
    .settermprop = OnTermProp,
    .bell = OnBell,
    .resize = nullptr,
    .sb_pushline = OnPushLine,
    .sb_popline = nullptr,
};

// U+2502, for example, takes the three-byte branch and becomes E2 94 82.
void AppendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

}  // namespace

TerminalView::TerminalView(int rows_, int columns_) : rows(rows_), columns(columns_) {
    vterm = vterm_new(rows, columns);
    vterm_set_utf8(vterm, 1);
    screen = vterm_obtain_screen(vterm);
    vterm_screen_enable_altscreen(screen, 1);
    // Set before the reset, so that the properties the reset announces already reach this view.
    vterm_screen_set_callbacks(screen, &Callbacks, this);
    vterm_screen_reset(screen, 1);
}

TerminalView::~TerminalView() {
    // The screen belongs to the emulator and goes with it.
    vterm_free(vterm);
}

// The parser keeps its state between calls, so an escape sequence may be split across two of them.
void TerminalView::Feed(std::string_view bytes) {
    vterm_input_write(vterm, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen);
}

void TerminalView::Resize(int newRows, int newColumns) {
    // RowText, Text and Find loop over these, so they must match the emulator's size.
    rows = newRows;
    columns = newColumns;
    vterm_set_size(vterm, rows, columns);
}

TerminalCell TerminalView::Cell(int column, int row) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{.row = row, .col = column}, &cell);
    TerminalCell result;
    // A cell that was never written or was erased holds 0 and reads as a blank. Combining
    // characters after the first are dropped.
    result.glyph = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    result.cp437 = Cp437FromGlyph(result.glyph);
    result.foreground = PcFromTerminalColour(cell.fg, true);
    result.background = PcFromTerminalColour(cell.bg, false);
    result.bold = cell.attrs.bold != 0;
    result.reverse = cell.attrs.reverse != 0;
    result.blink = cell.attrs.blink != 0;
    return result;
}

CellPosition TerminalView::Cursor() const {
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm), &position);
    return CellPosition{.column = position.col, .row = position.row};
}

std::string TerminalView::RowText(int row) const {
    std::string text;
    std::size_t kept = 0;
    for (int column = 0; column < columns; ++column) {
        const char32_t glyph = Cell(column, row).glyph;
        AppendUtf8(text, glyph);
        if (glyph != U' ') {
            // Length up to the last non-blank glyph: "A  B  " is cut to 4 bytes, keeping the inner
            // blanks.
            kept = text.size();
        }
    }
    text.resize(kept);
    return text;
}

std::string TerminalView::Text() const {
    std::string text;
    for (int row = 0; row < rows; ++row) {
        text += RowText(row);
        text += '\n';
    }
    return text;
}

// Rows are searched from the top without their trailing blanks, so text that ends in blanks
// matches only if a glyph follows them.
std::optional<CellPosition> TerminalView::Find(std::string_view text) const {
    for (int row = 0; row < rows; ++row) {
        const std::string line = RowText(row);
        const std::size_t at = line.find(text);
        if (at == std::string::npos) {
            continue;
        }
        // Count the cells before the match: one per UTF-8 lead byte.
        int column = 0;
        // A match for "ab" in "│ab" is at byte 3, but only E2 of E2 94 82 counts, giving column 1.
        for (std::size_t i = 0; i < at; ++i) {
            if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) {
                ++column;
            }
        }
        return CellPosition{.column = column, .row = row};
    }
    return std::nullopt;
}

int Cp437FromGlyph(char32_t glyph) {
    if (glyph == U' ') {
        return 0x20;
    }
    // The lowest matching code wins, and code 0 is never returned.
    for (int code = 1; code < 256; ++code) {
        if (Cp437Unicode[code] == glyph) {
            return code;
        }
    }
    return -1;
}

std::string Cp437Utf8(std::uint8_t code) {
    std::string text;
    AppendUtf8(text, Cp437Unicode[code]);
    return text;
}

}  // namespace kestrune::test
