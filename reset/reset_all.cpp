#include "reset/reset_all.h"

#include <cstdint>
#include <optional>

#include "common/text.h"
#include "console/colours.h"
#include "reset/door_files.h"
#include "files/door_records.h"
#include "reset/totals_reset.h"
#include "journal/journal_writer.h"
#include "reset/user_pass.h"

namespace kesmaint {
namespace {

constexpr int kProgressRow = 18;
constexpr int kLabelColumn = 16;

// Choice 3's progress, over the main menu.
class ResetAllScreen final : public UserPassScreen {
 public:
  explicit ResetAllScreen(Console& console)
      : UserPassScreen(console, kProgressRow, kLabelColumn) {}

  void resetDone() override {
    console_.sleepSeconds(2);
    // Blanked in whatever colour the progress display left in force.
    console_.placeCursor(kProgressRow, 1);
    console_.printText(blanks(79));
    console_.setColour(colour::kBrightWhite, colour::kRed);
    console_.printCentred(kProgressRow, " ALL Kesmers Have Been Reset ");
    console_.sleepSeconds(2);
  }
};

// The whole records in the comments file; none without one.
std::int64_t commentsInFile(const FileTable& files) {
  const std::optional<FileStamp> comments = files.stampOfFile(kCommentsFileName);
  return comments ? static_cast<std::int64_t>(comments->size / kCommentRecordLength) : 0;
}

}  // namespace

ResetTally clearAllKesmers(FileTable& files, ResetProgress& progress, ResetMode mode) {
  std::optional<ResetJournal> journal;
  if (mode == ResetMode::kChange) journal.emplace(0);
  ResetJournal* const journaled = journal ? &*journal : nullptr;
  ResetTally tally;
  tally.marks = updateEveryUser(files, progress, clearAllTakenFlags, mode, journaled);
  for (int n = 1; n <= kKesmerSlots; ++n) {
    if (resetKesmerTotals(files, n, journaled, mode)) tally.kesmersWithTotals.push_back(n);
  }
  progress.commentsStarting();
  tally.comments = commentsInFile(files);
  if (journal) {  // a change: a dry run has no journal
    // With no comments file there are no comments to clear: the reset is complete.
    // Any other refusal to delete it (another program holding it, access denied)
    // still ends the program.
    // The file is kept under a second name first, for an undo to bring back.
    journal->beforeCommentsDeleted(files);
    files.deleteFileIfPresent(kCommentsFileName);
    journal->afterCommentsKept(files);
  }
  progress.resetDone();
  return tally;
}

void resetAllKesmers(Console& console, FileTable& files) {
  ResetAllScreen screen(console);
  clearAllKesmers(files, screen, ResetMode::kChange);
}

}  // namespace kesmaint
