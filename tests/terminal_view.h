#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

namespace kestrune::test {

// One cell as a terminal shows it. Colours are PC palette numbers mapped back
// from the terminal's ANSI colours; -1 is the terminal's default colour, -2 a
// colour outside the 16 ANSI ones.
struct TerminalCell {
    char32_t glyph = U' ';
    // The code page 437 code whose glyph this is (20h for a blank), -1 if none.
    int cp437 = 0x20;
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool reverse = false;
    bool blink = false;
};

struct CellPosition {
    int column = 0;
    int row = 0;
    friend bool operator==(const CellPosition&, const CellPosition&) = default;
};

// A terminal emulator fed with a program's output: what a person would see.
struct TerminalView {
    explicit TerminalView(int rows = 25, int columns = 80);
    ~TerminalView();
    TerminalView(const TerminalView&) = delete;
    TerminalView& operator=(const TerminalView&) = delete;

    void Feed(std::string_view bytes);
    void Resize(int newRows, int newColumns);

    // 0-based column and row.
    [[nodiscard]] TerminalCell Cell(int column, int row) const;
    [[nodiscard]] CellPosition Cursor() const;
    // A row's text in UTF-8 without trailing blanks.
    [[nodiscard]] std::string RowText(int row) const;
    // Every row, each ended by a newline: for failure messages.
    [[nodiscard]] std::string Text() const;
    // Where the text (UTF-8) first appears within one row.
    [[nodiscard]] std::optional<CellPosition> Find(std::string_view text) const;

    int rows;
    int columns;
    VTerm* vterm = nullptr;
    VTermScreen* screen = nullptr;

    // What the terminal's properties and events have been.
    bool cursorVisible = true;
    bool alternateScreenUsed = false;
    int cursorShape = 0;
    int bells = 0;
    // Lines pushed off the top of the screen by scrolling.
    int scrolledLines = 0;
};

// The code page 437 code of a glyph, -1 if code page 437 has none.
[[nodiscard]] int Cp437FromGlyph(char32_t glyph);

// The glyph of a code page 437 code, as UTF-8.
[[nodiscard]] std::string Cp437Utf8(std::uint8_t code);

}  // namespace kestrune::test
