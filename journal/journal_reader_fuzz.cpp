// The undo journal's reader over arbitrary input. Most inputs are taken as a list of
// entries, framed here with their checks computed, so that mutations reach the
// entries' meaning and order rather than dying at a checksum; the rest go in as the
// file's bytes as they are. Whatever the reader accepts must be what the undo can
// rely on: marks read again in rising record order, within the records the header
// names, exactly as many as the check counted.
//
// Input: byte 0 holds flags (bit 0: the bytes as they are; bit 1: a header first,
// kesmer byte 1 % 11 and byte 2 + 1 user records; bit 2: cut byte 3 bytes off the
// end). Then entries, each a type byte, a length byte and that many payload bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "common/fatal_error.h"
#include "journal/journal_format.h"

namespace {

using kesmaint::appendJournalEntry;

std::vector<std::uint8_t> framed(std::span<const std::uint8_t> input) {
  std::vector<std::uint8_t> out;
  const std::uint8_t flags = input[0];
  std::size_t at = 4;
  if (flags & 2u) {
    std::vector<std::uint8_t> header(kesmaint::journal::kMagic.begin(),
                                     kesmaint::journal::kMagic.end());
    header.push_back(static_cast<std::uint8_t>(input[1] % 11));
    header.resize(25, 0);
    header.push_back(static_cast<std::uint8_t>(input[2] + 1));
    header.resize(33, 0);
    appendJournalEntry(out, kesmaint::journal::kHeader, header);
  }
  while (at + 2 <= input.size()) {
    const std::uint8_t type = input[at];
    const std::size_t length = std::min<std::size_t>(input[at + 1], input.size() - at - 2);
    // Lengths of the larger fixed payloads cannot be written in one byte: padded.
    std::vector<std::uint8_t> payload(input.begin() + static_cast<std::ptrdiff_t>(at + 2),
                                      input.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    if (type == kesmaint::journal::kTotals && length == 255) payload.resize(503);
    if (type == kesmaint::journal::kUndoTotalsBefore && length == 255) payload.resize(5140);
    appendJournalEntry(out, type, payload);
    at += 2 + length;
  }
  if (flags & 4u) out.resize(out.size() - std::min<std::size_t>(out.size(), input[3]));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::span<const std::uint8_t> input(data, size);
  const std::vector<std::uint8_t> bytes =
      (input[0] & 1u) ? std::vector<std::uint8_t>(input.begin(), input.end()) : framed(input);
  const kesmaint::JournalBytes read = [&bytes](std::uint64_t at, std::span<std::uint8_t> into) {
    if (at >= bytes.size()) return std::size_t{0};
    const std::size_t count = std::min<std::size_t>(into.size(), bytes.size() - at);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, into.begin());
    return count;
  };
  kesmaint::UndoJournal journal;
  std::string where;
  if (!kesmaint::readUndoJournal(read, bytes.size(), journal, where)) {
    if (where.empty()) std::abort();
    return 0;
  }
  if (journal.wholeLength > bytes.size() || journal.kesmer < 0 || journal.kesmer > 10) std::abort();
  kesmaint::MarksReader marks(read, journal);
  std::int64_t count = 0;
  std::int64_t last = 0;
  try {
    while (const auto entry = marks.next()) {
      if (entry->record <= last || entry->record > journal.userRecords) std::abort();
      last = entry->record;
      ++count;
    }
  } catch (const kesmaint::FatalError&) {
    std::abort();  // the journal accepted did not change: nothing may fail now
  }
  if (count != journal.markedRecords) std::abort();
  return 0;
}
