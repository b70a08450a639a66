#include "files/dos_names.h"

#include <gtest/gtest.h>

#include <string>

#include "common/fatal_error.h"
#include "files/files_testutil.h"

namespace kesmaint {
namespace {

// Fitting to 8.3: the point before the ninth character, the extension cut to three,
// a second point refused.
TEST(DosNamesTest, FitElement) {
  struct Case {
    const char* element;
    const char* fitted;  // nullptr: refused with 64
  };
  const Case cases[] = {
      {"KESMER.USR", "KESMER.USR"},
      {"ABCDEFGH", "ABCDEFGH"},
      {"ABCDEFGHI", "ABCDEFGH.I"},
      {"ABCDEFGHIJKL", "ABCDEFGH.IJK"},
      {"ABCDEFGH.TXT", "ABCDEFGH.TXT"},
      {"ABC.DEFGH", "ABC.DEF"},
      {"ABC.", "ABC."},
      {"ABCDEFGHIJ.TXT", nullptr},
      {"ABCDEFGHI.TXT", nullptr},
      {"A.B.C", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    if (c.fitted != nullptr) {
      EXPECT_EQ(fitElement(c.element), c.fitted);
    } else {
      EXPECT_TRUE(raisesError(err::kBadFileName, [&] { fitElement(c.element); }));
    }
  }
}

// Names refused before any file is looked at, and the code each gets.
TEST(DosNamesTest, RefusedNames) {
  struct Case {
    std::string name;
    Wildcards wildcards;
    int code;
  };
  const Case cases[] = {
      {"A\"B", Wildcards::kRefused, err::kBadFileName},
      {"A+B", Wildcards::kRefused, err::kBadFileName},
      {"A,B", Wildcards::kRefused, err::kBadFileName},
      {"AB:C", Wildcards::kRefused, err::kBadFileName},
      {"A;B", Wildcards::kRefused, err::kBadFileName},
      {"A<B", Wildcards::kRefused, err::kBadFileName},
      {"A=B", Wildcards::kRefused, err::kBadFileName},
      {"A>B", Wildcards::kRefused, err::kBadFileName},
      {"A[B", Wildcards::kRefused, err::kBadFileName},
      {"A]B", Wildcards::kRefused, err::kBadFileName},
      {"A|B", Wildcards::kRefused, err::kBadFileName},
      {"A\001B", Wildcards::kRefused, err::kBadFileName},
      {"A\x1F", Wildcards::kAllowedInLastElement, err::kBadFileName},
      {std::string("A\0B", 3), Wildcards::kRefused, err::kBadFileName},
      // Wildcards only in the last element, and only where allowed.
      {"*.TXT", Wildcards::kRefused, err::kBadFileName},
      {"A?", Wildcards::kRefused, err::kBadFileName},
      {"SUB*\\A.TXT", Wildcards::kAllowedInLastElement, err::kBadFileName},
      {"*.A.B", Wildcards::kAllowedInLastElement, err::kBadFileName},
      // A drive names nothing here; a colon that is not a drive's is a bad character.
      {"C:KESMER.USR", Wildcards::kRefused, err::kDeviceUnavailable},
      {"c:", Wildcards::kAllowedInLastElement, err::kDeviceUnavailable},
      {"C:\\DOOR\\*.*", Wildcards::kAllowedInLastElement, err::kDeviceUnavailable},
      {"1:X", Wildcards::kRefused, err::kBadFileName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.name));
    EXPECT_TRUE(raisesError(c.code, [&] { parseDosName(c.name, c.wildcards); }));
  }
}

// Both separators split the path; elements keep their spelling beside the
// upper-cased form; empty elements add nothing.
TEST(DosNamesTest, Parse) {
  DosName name = parseDosName("sub\\Dir//kesmer.usr", Wildcards::kRefused);
  EXPECT_FALSE(name.absolute);
  ASSERT_EQ(name.directories.size(), 2u);
  EXPECT_EQ(name.directories[0].typed, "sub");
  EXPECT_EQ(name.directories[0].upper, "SUB");
  EXPECT_EQ(name.directories[1].upper, "DIR");
  EXPECT_EQ(name.last.typed, "kesmer.usr");
  EXPECT_EQ(name.last.upper, "KESMER.USR");
  EXPECT_FALSE(name.wildcard);

  DosName root = parseDosName("\\tmp\\*.t?t", Wildcards::kAllowedInLastElement);
  EXPECT_TRUE(root.absolute);
  ASSERT_EQ(root.directories.size(), 1u);
  EXPECT_EQ(root.last.upper, "*.T?T");
  EXPECT_TRUE(root.wildcard);

  EXPECT_EQ(parseDosName("DATA\\", Wildcards::kRefused).last.upper, "");
  // Bytes of the upper half of the code page are neither refused nor changed.
  EXPECT_EQ(parseDosName("\x84x.txt", Wildcards::kRefused).last.upper, "\x84X.TXT");
}

TEST(DosNamesTest, Wildcards) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*.*", "KESMER.USR", true},
      {"*.*", "readme", true},
      {"*.*", "archive.tar.gz", true},
      {"*", "readme", true},
      {"*", "KESMER.USR", false},
      {"*.TXT", "notes.txt", true},
      {"*.TXT", "notes.txt.bak", false},
      {"?OOR.CFG", "door.cfg", true},
      {"?OOR.CFG", "oor.cfg", false},
      // A trailing ? may match nothing: DOS pads names with blanks.
      {"DOOR????.CFG", "DOOR.CFG", true},
      {"DOOR.C??", "DOOR.C", true},
      {"DOOR.C?", "DOOR.CFG", false},
      {"K*.U*", "kesmer.usr", true},
      {"K*.U*", "kesmer.cmt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pattern << " " << c.name);
    EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.matches);
  }
}

}  // namespace
}  // namespace kesmaint
