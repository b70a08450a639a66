#include "files/text_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/fatal_error.h"
#include "files/files_testutil.h"

namespace kesmaint {
namespace {

// Hands out `data` at most `chunk` bytes per call, as a file would in blocks.
BlockSource memorySource(std::string data, std::size_t chunk = kTextBlockSize) {
  return [data = std::move(data), chunk,
          position = std::size_t{0}](std::span<std::uint8_t> block) mutable {
    std::size_t n = std::min({chunk, block.size(), data.size() - position});
    std::memcpy(block.data(), data.data() + position, n);
    position += n;
    return n;
  };
}

// Chunk sizes that put every byte boundary of a short text between two blocks.
constexpr std::size_t kChunkSizes[] = {1, 2, 3, 4, 5, 7, kTextBlockSize};

struct LineCase {
  const char* bytes;  // C string plus explicit length through sizeof below
  std::size_t length;
  std::vector<std::string> lines;
};

#define BYTES(s) s, sizeof(s) - 1

// readLine and atEnd over whole files: each line in turn with atEnd false before
// it, then atEnd true and error 62 for one more line.
TEST(TextReaderTest, LinesAndEnd) {
  const LineCase cases[] = {
      {BYTES(""), {}},
      {BYTES("\032ab\r\n"), {}},
      {BYTES("abc\r\ndef"), {"abc", "def"}},
      {BYTES("abc\032def\r\n"), {"abc"}},
      // A lone LF and the pair LF CR stay in the line.
      {BYTES("a\nb\n"), {"a\nb\n"}},
      {BYTES("a\r\rb\r\n"), {"a", "", "b"}},
      {BYTES("a\n\rb\r\n"), {"a\n\rb"}},
      {BYTES("a\n\n\rb\r\n"), {"a\n\n\rb"}},
      // NUL is dropped; after LF it ends the LF state, so the CR ends the line.
      {BYTES("a\0b\r\n"), {"ab"}},
      {BYTES("a\n\0\rb\r\n"), {"a\n", "b"}},
      // An empty last line is a line of its own.
      {BYTES("a\r\n\r\n"), {"a", ""}},
      {BYTES("a\r"), {"a"}},
      // TAB, comma and double quote are ordinary bytes in a line; so are high bytes.
      {BYTES("\t\"x,y\"\xB0\xFF\r\n"), {"\t\"x,y\"\xB0\xFF"}},
  };
  for (const LineCase& c : cases) {
    for (std::size_t chunk : kChunkSizes) {
      std::string bytes(c.bytes, c.length);
      SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(bytes) << " chunk " << chunk);
      TextReader reader(memorySource(bytes, chunk));
      for (const std::string& expected : c.lines) {
        EXPECT_FALSE(reader.atEnd());
        EXPECT_EQ(reader.readLine(), expected);
      }
      EXPECT_TRUE(reader.atEnd());
      EXPECT_TRUE(raisesError(err::kInputPastEndOfFile, [&] { reader.readLine(); }));
      EXPECT_TRUE(reader.atEnd());
    }
  }
}

// A line longer than a block is returned whole; one beyond the text limit is
// refused with error 5 rather than cut.
TEST(TextReaderTest, LongLines) {
  for (std::size_t length : {std::size_t{300}, std::size_t{1500}, kMaxTextLength}) {
    SCOPED_TRACE(length);
    TextReader reader(memorySource(std::string(length, 'x') + "\r\nnext"));
    EXPECT_EQ(reader.readLine().size(), length);
    EXPECT_EQ(reader.readLine(), "next");
  }
  TextReader line(memorySource(std::string(kMaxTextLength + 1, 'x') + "\r\n"));
  EXPECT_TRUE(raisesError(err::kIllegalFunctionCall, [&] { line.readLine(); }));
  TextReader field(memorySource(std::string(kMaxTextLength + 1, 'x') + ",b"));
  EXPECT_TRUE(raisesError(err::kIllegalFunctionCall, [&] { field.readField(); }));
}

// CR at the end of one 512-byte block and LF at the start of the next (and every
// neighbouring split) still make one line end.
TEST(TextReaderTest, LineEndAcrossBlocks) {
  for (std::size_t prefix = 500; prefix <= 515; ++prefix) {
    SCOPED_TRACE(prefix);
    std::string first(prefix, 'a');
    TextReader reader(memorySource(first + "\r\nb\n\rc\r\n"));
    EXPECT_EQ(reader.readLine(), first);
    EXPECT_FALSE(reader.atEnd());
    EXPECT_EQ(reader.readLine(), "b\n\rc");
    EXPECT_TRUE(reader.atEnd());
  }
}

// Ctrl-Z in the second block ends the data there; the bytes after it never show.
TEST(TextReaderTest, CtrlZInSecondBlock) {
  std::string first(510, 'a');
  TextReader reader(memorySource(first + "\r\nab\032cd\r\nef\r\n"));
  EXPECT_EQ(reader.readLine(), first);
  EXPECT_FALSE(reader.atEnd());
  EXPECT_EQ(reader.readLine(), "ab");
  EXPECT_TRUE(reader.atEnd());
  EXPECT_TRUE(raisesError(err::kInputPastEndOfFile, [&] { reader.readLine(); }));
}

// The file is pulled in blocks of 512 and the look-ahead of atEnd and of CR costs
// no read of its own: 1000 bytes take two reads and one more to meet the end.
TEST(TextReaderTest, ReadsWholeBlocksOnly) {
  std::string data;
  while (data.size() < 1000) data += "line\r\n";
  data.resize(1000);
  std::vector<std::size_t> requests;
  BlockSource inner = memorySource(data);
  TextReader reader([&](std::span<std::uint8_t> block) {
    requests.push_back(block.size());
    return inner(block);
  });
  while (!reader.atEnd()) reader.readLine();
  EXPECT_EQ(requests, (std::vector<std::size_t>{512, 512, 512}));
}

struct FieldCase {
  const char* bytes;
  std::size_t length;
  std::string first;
  std::string second;
  std::optional<std::string> nextLine;  // what readLine gives next; nullopt: at end
};

// Two readField calls, then where the next read starts.
TEST(TextReaderTest, Fields) {
  const FieldCase cases[] = {
      {BYTES("  a , b\r\nZ"), "a", "b", "Z"},
      {BYTES("a,b,c\r\n"), "a", "b", "c"},
      {BYTES("a\r\nb\r\nZ"), "a", "b", "Z"},
      {BYTES("\"a, b\",x\r\nZ"), "a, b", "x", "Z"},
      // Leading TAB and trailing blank go, the trailing TAB stays.
      {BYTES("\ta\t ,b\r\nZ"), "a\t", "b", "Z"},
      {BYTES("a,\r\n"), "a", "", std::nullopt},
      // A quoted value is kept exactly; blanks after the closing quote are skipped
      // with the CR LF that follows them.
      {BYTES("\" a \"  \r\n\"b\"Z"), " a ", "b", "Z"},
      {BYTES("\"a\r\nb,\"  ,c\r\n"), "a\r\nb,", "c", std::nullopt},
      {BYTES("\"a\0b\",c"), "ab", "c", std::nullopt},
      // After the closing quote any other byte is put back for the next read.
      {BYTES("\"a\"x,y\r\nZ"), "a", "x", "y"},
      // An unterminated quote runs to the end of the data.
      {BYTES("x,\"ab\r\n"), "x", "ab\r\n", std::nullopt},
      // LF is dropped in an unquoted field, and so is a CR right after it.
      {BYTES("a\nb,c\r\nZ"), "ab", "c", "Z"},
      {BYTES("a\n\rb,c\r\nZ"), "ab", "c", "Z"},
      {BYTES("a\n\0\rb,c"), "a", "b", "c"},
      // Double quotes inside an unquoted field are ordinary.
      {BYTES("a\"b\",c\rZ"), "a\"b\"", "c", "Z"},
      // A CR not followed by LF ends the field and leaves the next byte.
      {BYTES("a\rb\rZ"), "a", "b", "Z"},
  };
  for (const FieldCase& c : cases) {
    for (std::size_t chunk : kChunkSizes) {
      std::string bytes(c.bytes, c.length);
      SCOPED_TRACE(::testing::Message() << ::testing::PrintToString(bytes) << " chunk " << chunk);
      TextReader reader(memorySource(bytes, chunk));
      EXPECT_EQ(reader.readField(), c.first);
      EXPECT_EQ(reader.readField(), c.second);
      if (c.nextLine) {
        EXPECT_EQ(reader.readLine(), *c.nextLine);
      } else {
        EXPECT_TRUE(reader.atEnd());
      }
    }
  }
}

// The data ending before a field starts is error 62, blanks or not.
TEST(TextReaderTest, FieldPastEnd) {
  for (const char* bytes : {"a,", "a,   ", "a\r\n", "a,\032b"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(bytes)));
    TextReader reader(memorySource(bytes));
    EXPECT_EQ(reader.readField(), "a");
    EXPECT_TRUE(raisesError(err::kInputPastEndOfFile, [&] { reader.readField(); }));
  }
}

}  // namespace
}  // namespace kesmaint
