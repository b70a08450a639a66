/*
 * Passes over a range of fixed-length records in runs that fit kRunBytes, reading each run into
 * one buffer, handing every record to a visitor and, if asked, writing the run back in place. With
 * locks, a run is locked whole when tryLockRecords succeeds; otherwise it is redone record by
 * record, each under its own lock. RecordCopy uses the pass to gather kept records as write pieces
 * and writes them out after each run is done.
 */
#include "reset/record_runs.h"

#include <algorithm>
#include <vector>

namespace kesmaint {
namespace {

class RunPasser {
 public:
  RunPasser(FileTable& files, const RecordPass& pass, const RecordVisit& visit,
            const PassProgress& progress)
      : files_(files),
        pass_(pass),
        visit_(visit),
        progress_(progress),
        length_(static_cast<std::size_t>(pass.recordLength)),
        buffer_(length_ * static_cast<std::size_t>(std::max(1, kRunBytes / pass.recordLength))) {}

  void run() {
    const auto runRecords = static_cast<std::int64_t>(buffer_.size() / length_);
    for (std::int64_t first = pass_.first; first <= pass_.last; first += runRecords) {
      const std::int64_t count = std::min(runRecords, pass_.last - first + 1);
      // Reported for the run's last record before any lock, so a run that falls back to single
      // records shows this first and then each record's own reaching.
      reaching(first + count - 1);
      if (!pass_.takeLocks) {
        update(first, count);
      } else if (files_.tryLockRecords(pass_.file, first, count)) {
        update(first, count);
        files_.unlockRecords(pass_.file, first, count);
      } else {
        for (std::int64_t r = first; r < first + count; ++r) {
          reaching(r);
          files_.lockRecord(pass_.file, r);
          update(r, 1);
          files_.unlockRecord(pass_.file, r);
          done(r);
        }
        // Skips the run-level done, as each record has already reported its own.
        continue;
      }
      done(first + count - 1);
    }
  }

 private:
  void update(std::int64_t first, std::int64_t count) {
    std::span<std::uint8_t> bytes(buffer_.data(), static_cast<std::size_t>(count) * length_);
    files_.readRecords(pass_.file, first, bytes);
    std::int64_t record = first;
    for (std::size_t at = 0; at < bytes.size(); at += length_) {
      visit_(record++, bytes.subspan(at, length_));
    }
    if (!pass_.writeBack) return;
    if (progress_.beforeWriteBack) progress_.beforeWriteBack();
    files_.writeRecords(pass_.file, first, bytes);
  }

  void reaching(std::int64_t record) {
    if (progress_.reaching) progress_.reaching(record);
  }
  void done(std::int64_t record) {
    if (progress_.done) progress_.done(record);
  }

  FileTable& files_;
  // Held by reference: the caller's objects must outlive run().
  const RecordPass& pass_;
  const RecordVisit& visit_;
  const PassProgress& progress_;
  std::size_t length_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace

void passInRuns(FileTable& files, const RecordPass& pass, const RecordVisit& visit,
                const PassProgress& progress) {
  RunPasser(files, pass, visit, progress).run();
}

void RecordCopy::copy(const RecordPass& pass,
                      const std::function<bool(std::span<const std::uint8_t>)>& keep) {
  const auto take = [&](std::int64_t, std::span<std::uint8_t> record) {
    if (keep && !keep(record)) return;
    // Next to the piece before in the run's buffer: one piece.
    if (!pieces_.empty() && pieces_.back().data() + pieces_.back().size() == record.data()) {
      pieces_.back() = {pieces_.back().data(), pieces_.back().size() + record.size()};
    } else {
      if (pieces_.size() == kMaxWritePieces) write();
      pieces_.emplace_back(record);
    }
    ++pending_;
  };
  passInRuns(files_, pass, take, {{}, [this](std::int64_t) { write(); }, {}});
}

void RecordCopy::write() {
  if (pieces_.empty()) return;
  // Written from written_ + 1, the record after those already copied.
  files_.writeRecordPieces(copy_, written_ + 1, pieces_);
  for (const auto& piece : pieces_) unsynced_ += piece.size();
  pieces_.clear();
  // written_ counts records; the pieces merged several into one.
  written_ += pending_;
  pending_ = 0;
  if (unsynced_ >= kSyncBytes) {
    files_.startSyncFile(copy_);
    unsynced_ = 0;
  }
}

}  // namespace kesmaint
