/*
 * Builds the small door the fault tests run on, works out the files a finished reset must leave,
 * and judges a run that stopped part-way against both. fixtureState fills the user records, totals
 * and six comment records with patterns, resetState applies a reset's effects to a snapshot, and
 * partialResetFaults cuts before, done and after into the same slices and checks them step by step
 * in the reset's order. Pass resetState the same snapshot the program was given, so that done is
 * computed from the files the run actually saw.
 */
#include "tests/faults/reset_fixture_testutil.h"

#include <algorithm>

#include "tests/door/door_model.h"

namespace kesmaint::door {

namespace {

constexpr std::size_t kTrailingBytes = 86;
constexpr std::size_t kTotalsExtra = 100;

// The first two bytes hold the kesmer number, low byte first; the rest is a pattern that differs
// with index, so no two records match: index 1, byte 2 gives (59 + 6) % 256 = 65.
Bytes comment(std::uint8_t low, std::uint8_t high, int index) {
  Bytes record(kCommentLength);
  record[0] = low;
  record[1] = high;
  for (std::size_t i = 2; i < kCommentLength; ++i) {
    record[i] = static_cast<std::uint8_t>((static_cast<std::size_t>(index) * 59 + i * 3) % 256);
  }
  return record;
}

std::string recordName(const char* file, std::size_t record) {
  return std::string(file) + " record " + std::to_string(record);
}

// An offset at or past the end gives no bytes, and a length running past the end is cut off, so
// passing size() as the length takes the whole tail.
Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t length) {
  if (offset >= bytes.size()) return {};
  const std::size_t end = std::min(bytes.size(), offset + length);
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

// Which of the reset's steps a file part shows: 1 done, 0 untouched, -1 neither.
int stepState(const Bytes& after, const Bytes& before, const Bytes& done) {
  // A step that changes nothing (done equal to before) never counts as done, because the first
  // test also needs after to differ from before; it reads as untouched instead.
  if (after == done && after != before) return 1;
  if (after == before) return 0;
  return -1;
}

}  // namespace

DoorSnapshot fixtureState() {
  DoorSnapshot state;
  for (int r = 1; r <= kFixtureUsers; ++r) {
    for (std::size_t i = 0; i < kUserLength; ++i) state.users.push_back(doorPattern(r, i));
    for (int k = 1; k <= kKesmers; ++k) {
      // The reset kesmer's mark is never blank, so the reset always has marks to clear; other
      // marks go blank when (r + k) % 4 is 0, for example record 1 of kesmer 3.
      const bool blank = k != kFixtureKesmer && (r + k) % 4 == 0;
      state.users[(static_cast<std::size_t>(r) - 1) * kUserLength + markOffset(k)] =
          blank ? kBlank : markChar(r, k);
    }
  }
  // Bytes after the last whole record, using pattern row 99; partialResetFaults requires them
  // unchanged.
  for (std::size_t i = 0; i < kTrailingBytes; ++i) state.users.push_back(doorPattern(99, i));
  state.totals.resize(kTotalsLength + kTotalsExtra);
  for (std::size_t i = 0; i < state.totals.size(); ++i) {
    // Every totals byte lies between 1 and 250, so no byte of the fixture is 0.
    state.totals[i] = static_cast<std::uint8_t>(1 + doorPattern(0, i) % 250);
  }
  // Kesmer numbers as {low, high} bytes. A reset of kesmer 2 drops only the first and third
  // records; {0, 2} reads as 512 and is kept even though its high byte is 2.
  const std::uint8_t kesmers[][2] = {{2, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 2}, {11, 0}};
  Bytes comments;
  int index = 0;
  for (const auto& k : kesmers) {
    const Bytes record = comment(k[0], k[1], ++index);
    comments.insert(comments.end(), record.begin(), record.end());
  }
  state.comments = comments;
  // Stands for a TEMP.CMT left behind by an earlier run.
  state.temp = Bytes(2 * kCommentLength, 0x5A);
  return state;
}

DoorSnapshot resetState(const DoorSnapshot& before, int scope) {
  DoorSnapshot done = before;
  done.users = withMarksBlanked(before.users, scope);
  for (int k = 1; k <= kKesmers; ++k) {
    // Scope 0 clears the totals of every kesmer; scope n clears only kesmer n's.
    if (scope == 0 || scope == k) done.totals = withTotalsCleared(done.totals, k);
  }
  if (scope == 0) {
    // No value here means KESMER.CMT is expected to be gone, and TEMP.CMT is left as it was.
    done.comments.reset();
  } else {
    Bytes kept;
    const Bytes& old = before.comments.value_or(Bytes{});
    // Only whole records are copied; a partial record at the end of the file is dropped.
    for (std::size_t offset = 0; offset + kCommentLength <= old.size(); offset += kCommentLength) {
      if (get16(old, offset) != scope) {
        kept.insert(kept.end(), old.begin() + static_cast<std::ptrdiff_t>(offset),
                    old.begin() + static_cast<std::ptrdiff_t>(offset + kCommentLength));
      }
    }
    done.comments = kept;
    done.temp.reset();
  }
  return done;
}

std::vector<std::string> partialResetFaults(const DoorSnapshot& before, const DoorSnapshot& done,
                                            const DoorSnapshot& after, int scope) {
  std::vector<std::string> faults;
  // Steps in the order the reset takes them; each is done (1) or untouched (0).
  std::vector<std::pair<std::string, int>> steps;

  // Once the length differs, the slices at fixed offsets no longer line up, so checking stops
  // here.
  if (after.users.size() != before.users.size()) {
    faults.push_back("KESMER.USR changed length");
    return faults;
  }
  for (std::size_t r = 0; r < kFixtureUsers; ++r) {
    const std::size_t offset = r * kUserLength;
    steps.emplace_back(
        recordName("KESMER.USR", r + 1),
        stepState(slice(after.users, offset, kUserLength), slice(before.users, offset, kUserLength),
                  slice(done.users, offset, kUserLength)));
  }
  const std::size_t tail = kFixtureUsers * kUserLength;
  if (slice(after.users, tail, after.users.size()) !=
      slice(before.users, tail, before.users.size())) {
    faults.push_back("KESMER.USR: the bytes after the last record changed");
  }

  if (after.totals.size() != before.totals.size()) {
    faults.push_back("KEsmer.ToT changed length");
    return faults;
  }
  // Starts from the old totals and clears only the kesmers whose blocks show as done, so any byte
  // outside those counters that changed makes this differ from after.
  Bytes totals = before.totals;
  for (int k = 1; k <= kKesmers; ++k) {
    if (scope != 0 && scope != k) continue;
    const std::size_t start = tallyOffset(k, 1);
    // Covers tallies 1 through kTallies, two bytes each.
    const std::size_t length = tallyOffset(k, kTallies) + 2 - start;
    const int state =
        stepState(slice(after.totals, start, length), slice(before.totals, start, length),
                  slice(done.totals, start, length));
    const int counter = stepState(slice(after.totals, kesmerCounterOffset(k), 2),
                                  slice(before.totals, kesmerCounterOffset(k), 2),
                                  slice(done.totals, kesmerCounterOffset(k), 2));
    // The tallies and the kesmer's counter must both be done or both untouched; a mix counts as
    // neither.
    steps.emplace_back("totals of kesmer " + std::to_string(k), state == counter ? state : -1);
    if (state == 1) totals = withTotalsCleared(totals, k);
  }
  if (after.totals != totals)
    faults.push_back("KEsmer.ToT: bytes outside the reset kesmers' counters changed");

  // A missing comments file is correct only for a reset of all.
  if (!after.comments) {
    steps.emplace_back("KESMER.CMT (missing)", scope == 0 ? 1 : -1);
  } else if (after.comments == before.comments) {
    steps.emplace_back("KESMER.CMT", 0);
  } else if (after.comments == done.comments) {
    steps.emplace_back("KESMER.CMT", 1);
  } else {
    steps.emplace_back("KESMER.CMT (neither the old nor the new set)", -1);
  }
  // A reset of all is expected to leave TEMP.CMT as it was.
  if (scope == 0 && after.temp != before.temp)
    faults.push_back("TEMP.CMT changed by a reset of all");

  // Once a step is untouched, any later step that is done is a fault: record 1 done, record 2
  // untouched, record 3 done reports record 3.
  bool undoneSeen = false;
  for (const auto& [name, state] : steps) {
    if (state < 0) faults.push_back(name + ": neither done nor untouched");
    if (state == 1 && undoneSeen)
      faults.push_back(name + ": done although an earlier step was not");
    if (state == 0) undoneSeen = true;
  }
  return faults;
}

}  // namespace kesmaint::door
