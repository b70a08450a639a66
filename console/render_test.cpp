#include "console/render.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "console/cp437.h"

namespace kesmaint {
namespace {

constexpr TerminalSize k80x25{25, 80};

std::string cup(int row, int column) {
  return "\033[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// A renderer that has already drawn a blank frame, so that the next frame is a diff.
Renderer drawnBlank(bool utf8 = true, TerminalSize size = k80x25) {
  Renderer renderer(utf8);
  renderer.render(Frame{}, size);
  return renderer;
}

// The first frame clears the terminal, hides the cursor and sends every cell, one
// colour change in all; the same frame again sends nothing.
TEST(Renderer, FirstFrameSendsEverything) {
  Frame frame;
  frame.at(1, 1).character = 'A';
  frame.at(25, 80).character = 'Z';
  frame.cursorRow = 13;
  frame.cursorColumn = 30;

  std::string expected = "\033[0m\033[2J\033[?25l";
  for (int row = 1; row <= 25; ++row) {
    expected += cup(row, 1);
    if (row == 1) expected += "\033[0;37;40m";
    std::string text(80, ' ');
    if (row == 1) text[0] = 'A';
    if (row == 25) text[79] = 'Z';
    expected += text;
  }
  expected += cup(13, 30);

  Renderer renderer(true);
  EXPECT_EQ(renderer.render(frame, k80x25), expected);
  EXPECT_EQ(renderer.render(frame, k80x25), "");
}

// After the first frame only changed cells go out, runs without repeated
// addressing, and the cursor is placed again.
TEST(Renderer, OnlyChangedCells) {
  Renderer renderer = drawnBlank();
  Frame frame;
  frame.at(5, 10).character = 'X';
  EXPECT_EQ(renderer.render(frame, k80x25), cup(5, 10) + "X" + cup(1, 1));

  frame.at(7, 1).character = 'a';
  frame.at(7, 2).character = 'b';
  frame.at(7, 4).character = 'd';
  // A short gap of unchanged cells is sent through rather than jumped.
  EXPECT_EQ(renderer.render(frame, k80x25), cup(7, 1) + "ab d" + cup(1, 1));

  // A long gap is jumped; a gap in another colour too.
  frame.at(8, 1).character = 'a';
  frame.at(8, 8).character = 'h';
  EXPECT_EQ(renderer.render(frame, k80x25), cup(8, 1) + "a" + cup(8, 8) + "h" + cup(1, 1));
  frame.at(9, 2).attribute = 0x1F;
  (void)renderer.render(frame, k80x25);
  frame.at(9, 1).character = 'a';
  frame.at(9, 3).character = 'c';
  EXPECT_EQ(renderer.render(frame, k80x25),
            cup(9, 1) + "\033[0;37;40ma" + cup(9, 3) + "c" + cup(1, 1));

  // A cursor move alone sends only the move.
  frame.cursorRow = 20;
  frame.cursorColumn = 81;  // pending: shown in column 80
  EXPECT_EQ(renderer.render(frame, k80x25), cup(20, 80));
}

// PC colours to SGR: the PC's blue is ANSI's 4 and its red ANSI's 1, bright
// foregrounds are 90-97, bit 7 blinks; every SGR starts from a reset.
TEST(Renderer, ColourMapping) {
  struct Case {
    std::uint8_t attribute;
    const char* sgr;
  };
  const Case cases[] = {
      {0x07, "\033[0;37;40m"},    // light grey on black
      {0x1F, "\033[0;97;44m"},    // bright white on blue
      {0x4F, "\033[0;97;41m"},    // bright white on red
      {0x0E, "\033[0;93;40m"},    // yellow (bright brown)
      {0x0B, "\033[0;96;40m"},    // light cyan
      {0x0D, "\033[0;95;40m"},    // light magenta
      {0x70, "\033[0;30;47m"},    // black on light grey
      {0x36, "\033[0;33;46m"},    // brown on cyan
      {0x29, "\033[0;94;42m"},    // light blue on green
      {0x5C, "\033[0;91;45m"},    // light red on magenta
      {0x8E, "\033[0;93;40;5m"},  // blinking yellow
      {0x94, "\033[0;31;44;5m"},  // blinking red on blue
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.attribute));
    Renderer renderer = drawnBlank();
    Frame frame;
    frame.at(3, 3) = Cell{'x', c.attribute};
    const std::string out = renderer.render(frame, k80x25);
    if (c.attribute == 0x07) {
      EXPECT_EQ(out, cup(3, 3) + "x" + cup(1, 1));  // unchanged colour: no SGR at all
    } else {
      EXPECT_EQ(out, cup(3, 3) + c.sgr + "x" + cup(1, 1));
    }
  }
}

// A colour goes out once for a run of cells that share it, and again only where it
// changes, also across frames.
TEST(Renderer, ColourOnlyWhereItChanges) {
  Renderer renderer = drawnBlank();
  Frame frame;
  frame.at(2, 1) = Cell{'a', 0x1F};
  frame.at(2, 2) = Cell{'b', 0x1F};
  frame.at(2, 3) = Cell{'c', 0x4E};
  EXPECT_EQ(renderer.render(frame, k80x25),
            cup(2, 1) + "\033[0;97;44mab\033[0;93;41mc" + cup(1, 1));
  frame.at(9, 9) = Cell{'d', 0x4E};
  EXPECT_EQ(renderer.render(frame, k80x25), cup(9, 9) + "d" + cup(1, 1));
}

// What one cell sends when it changes to `byte`.
std::string cellBytes(std::uint8_t byte, bool utf8) {
  Renderer renderer(utf8);
  Frame frame;
  frame.at(1, 2).character = byte == 'x' ? 'y' : 'x';
  renderer.render(frame, k80x25);
  frame.at(1, 2).character = byte;
  std::string out = renderer.render(frame, k80x25);
  const std::string before = cup(1, 2);
  const std::string after = cup(1, 1);
  EXPECT_EQ(out.substr(0, before.size()), before);
  EXPECT_EQ(out.substr(out.size() - after.size()), after);
  return out.substr(before.size(), out.size() - before.size() - after.size());
}

// With UTF-8 every byte shows as its code-page picture, and no byte of a file can
// reach the terminal as a C0 or C1 control.
TEST(Renderer, CodePageAsUtf8) {
  for (int byte = 0; byte <= 255; ++byte) {
    SCOPED_TRACE(byte);
    const std::string out = cellBytes(static_cast<std::uint8_t>(byte), true);
    std::string expected;
    if (byte == 0 || byte == 255) {
      expected = " ";
    } else {
      appendUtf8(expected, cp437Glyph(static_cast<std::uint8_t>(byte)));
    }
    EXPECT_EQ(out, expected);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto b = static_cast<unsigned char>(out[i]);
      EXPECT_FALSE(b < 0x20 || b == 0x7F);
      // A C1 control in UTF-8 is C2 80 to C2 9F.
      EXPECT_FALSE(b == 0xC2 && i + 1 < out.size() &&
                   static_cast<unsigned char>(out[i + 1]) < 0xA0);
    }
  }
  EXPECT_EQ(cellBytes(1, true), "\u263A");
  EXPECT_EQ(cellBytes(13, true), "\u266A");
  EXPECT_EQ(cellBytes(27, true), "\u2190");
  EXPECT_EQ(cellBytes(127, true), "\u2302");
  EXPECT_EQ(cellBytes(130, true), "\u00E9");
  EXPECT_EQ(cellBytes(155, true), "\u00A2");
  EXPECT_EQ(cellBytes(201, true), "\u2554");
}

// Without UTF-8, bytes go raw except those a terminal would act on: C0, DEL, C1.
TEST(Renderer, RawBytesWithoutUtf8) {
  for (int byte = 0; byte <= 255; ++byte) {
    SCOPED_TRACE(byte);
    std::string expected(1, static_cast<char>(byte));
    if (byte == 0 || byte == 255) {
      expected = " ";
    } else if (byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte < 0xA0)) {
      expected = "?";
    }
    EXPECT_EQ(cellBytes(static_cast<std::uint8_t>(byte), false), expected);
  }
}

// A 24-row terminal shows rows 1 to 24; row 25 is never drawn, and a cursor on
// row 25 waits on row 24.
TEST(Renderer, ShortTerminalSkipsRow25) {
  const TerminalSize size{24, 80};
  Frame frame;
  frame.at(25, 1).character = 'Q';
  Renderer renderer(true);
  std::string first = renderer.render(frame, size);
  EXPECT_NE(first.find(cup(24, 1)), std::string::npos);
  EXPECT_EQ(first.find("\033[25;"), std::string::npos);
  EXPECT_EQ(first.find('Q'), std::string::npos);

  frame.at(25, 2).character = 'R';
  frame.cursorRow = 25;
  frame.cursorColumn = 5;
  EXPECT_EQ(renderer.render(frame, size), cup(24, 5));
}

// The cursor: hidden outside line entry, an underline or a block during it, shown
// only after the cells are drawn, its shape sent only when it changes.
TEST(Renderer, CursorShapes) {
  Renderer renderer = drawnBlank();
  Frame frame;
  frame.cursorRow = 13;
  frame.cursorColumn = 49;
  frame.cursor = CursorShape::kUnderline;
  EXPECT_EQ(renderer.render(frame, k80x25), cup(13, 49) + "\033[3 q\033[?25h");

  // Typing while the cursor shows: hide, draw, place, show again.
  frame.at(13, 49).character = '1';
  frame.cursorColumn = 50;
  EXPECT_EQ(renderer.render(frame, k80x25),
            "\033[?25l" + cup(13, 49) + "1" + cup(13, 50) + "\033[?25h");

  // Insert mode: only the shape changes.
  frame.cursor = CursorShape::kBlock;
  EXPECT_EQ(renderer.render(frame, k80x25), "\033[1 q");

  // Enter: hidden again.
  frame.cursor = CursorShape::kHidden;
  frame.cursorRow = 14;
  frame.cursorColumn = 1;
  EXPECT_EQ(renderer.render(frame, k80x25), cup(14, 1) + "\033[?25l");
}

// After invalidate() (a resize, text written outside) everything is drawn again.
TEST(Renderer, InvalidateRedrawsAll) {
  Renderer renderer = drawnBlank();
  Frame frame;
  frame.cursor = CursorShape::kUnderline;
  renderer.render(frame, k80x25);
  renderer.invalidate();
  const std::string out = renderer.render(frame, k80x25);
  EXPECT_EQ(out.rfind("\033[0m\033[2J\033[?25l", 0), 0u);
  EXPECT_NE(out.find(cup(25, 1)), std::string::npos);
  const std::string end = cup(1, 1) + "\033[3 q\033[?25h";
  EXPECT_EQ(out.substr(out.size() - end.size()), end);
}

// Text written outside the screen starts at the model's cursor; in the pending
// column 81 the last cell is sent again so that the terminal too wraps first.
TEST(Renderer, CursorForOutsideText) {
  Renderer renderer = drawnBlank();
  Frame frame;
  frame.cursorRow = 13;
  frame.cursorColumn = 51;
  EXPECT_EQ(renderer.cursorForText(frame, k80x25), cup(13, 51));

  frame.at(13, 80) = Cell{'9', 0x0F};
  frame.cursorColumn = 81;
  renderer.render(frame, k80x25);
  EXPECT_EQ(renderer.cursorForText(frame, k80x25), cup(13, 80) + "9");
}

// The locale decides UTF-8 as setlocale would: the first of LC_ALL, LC_CTYPE and
// LANG that is set.
TEST(Renderer, LocaleIsUtf8) {
  struct Case {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    bool utf8;
  };
  const Case cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", true}, {nullptr, nullptr, "de_DE.utf8", true},
      {nullptr, "C.UTF-8", "C", true},         {"C", "en_US.UTF-8", "en_US.UTF-8", false},
      {"", "", "fr_FR.ISO-8859-1", false},     {"", "", "", false},
      {nullptr, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localeIsUtf8(c.lcAll, c.lcCtype, c.lang), c.utf8)
        << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace kesmaint
