// The text reader over arbitrary bytes, delivered in arbitrary blocks: a sequence
// of readLine, readField and atEnd calls must give the same lines, fields, answers
// and errors whether the data comes in full 512-byte blocks or split anywhere, and
// atEnd must tell truly whether readLine has a line to give.
//
// Input layout: one byte of call count, then that many call codes, then block sizes
// (one byte each, 0 ending the list), then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/fatal_error.h"
#include "files/text_reader.h"

namespace {

enum Call : std::uint8_t { kReadLine, kReadField, kAtEnd };

// What each call gave, as text: "L<line>", "F<field>", "E0"/"E1", "X<key>" for an error.
std::vector<std::string> runCalls(const std::vector<Call>& calls, const std::string& data,
                                  const std::vector<std::size_t>& splits) {
  std::size_t offset = 0;
  std::size_t split = 0;
  kesmaint::TextReader reader([&](std::span<std::uint8_t> block) -> std::size_t {
    std::size_t want = block.size();
    if (!splits.empty()) want = std::min(want, splits[split++ % splits.size()]);
    const std::size_t n = std::min(want, data.size() - offset);
    std::memcpy(block.data(), data.data() + offset, n);
    offset += n;
    return n;
  });
  std::vector<std::string> results;
  bool saidAtEnd = false;
  bool askedAtEnd = false;
  for (Call call : calls) {
    try {
      switch (call) {
        case kReadLine:
          results.push_back("L" + reader.readLine());
          if (askedAtEnd && saidAtEnd) std::abort();  // a line after "at end"
          break;
        case kReadField:
          results.push_back("F" + reader.readField());
          break;
        case kAtEnd:
          saidAtEnd = reader.atEnd();
          results.push_back(saidAtEnd ? "E1" : "E0");
          break;
      }
    } catch (const kesmaint::FatalError& error) {
      if (error.key() != kesmaint::numberedErrorKey(kesmaint::err::kInputPastEndOfFile))
        std::abort();
      if (call == kReadLine && askedAtEnd && !saidAtEnd)
        std::abort();  // no line after "not at end"
      results.push_back("X" + std::to_string(error.key()));
      break;  // the program ends at its first error
    }
    askedAtEnd = call == kAtEnd;
  }
  return results;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  const auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };
  std::vector<Call> calls(next() % 64 + 1);
  for (Call& call : calls) call = static_cast<Call>(next() % 3);
  std::vector<std::size_t> splits;
  while (at < size && splits.size() < 32) {
    const std::uint8_t split = next();
    if (split == 0) break;
    splits.push_back(split);
  }
  const std::string file(reinterpret_cast<const char*>(data) + at, size - at);
  if (runCalls(calls, file, {}) != runCalls(calls, file, splits)) std::abort();
  return 0;
}
