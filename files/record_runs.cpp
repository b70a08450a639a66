#include "files/record_runs.h"

#include <algorithm>
#include <vector>

namespace kesmaint {
namespace {

// Records in a buffer of `bytes` (at least one).
std::int64_t recordsIn(int bytes, int recordLength) {
  return std::max(1, bytes / recordLength);
}

class RunPasser {
 public:
  RunPasser(FileTable& files, const RecordPass& pass, const RecordVisit& visit,
            const PassProgress& progress)
      : files_(files),
        pass_(pass),
        visit_(visit),
        progress_(progress),
        length_(static_cast<std::size_t>(pass.recordLength)),
        runRecords_(recordsIn(kRunBytes, pass.recordLength)),
        // No more than the pass needs: a short file makes a small buffer.
        buffer_(length_ * static_cast<std::size_t>(std::clamp<std::int64_t>(
                              pass.last - pass.first + 1, 1,
                              pass.writeBack ? recordsIn(kBatchBytes, pass.recordLength)
                                             : runRecords_))) {}

  void run() {
    for (std::int64_t first = pass_.first; first <= pass_.last; first += runRecords_) {
      const std::int64_t count = std::min(runRecords_, pass_.last - first + 1);
      reaching(first + count - 1);
      if (!pass_.takeLocks || files_.tryLockRecords(pass_.file, first, count)) {
        take(first, count);
        continue;
      }
      for (std::int64_t r = first; r < first + count; ++r) {
        reaching(r);
        if (!files_.tryLockRecords(pass_.file, r, 1)) {
          // Held by the door: waited for with nothing else of ours locked.
          finishBatch();
          files_.lockRecord(pass_.file, r);
        }
        take(r, 1);
      }
    }
    finishBatch();
  }

 private:
  // Records first to first+count-1, locked (or needing no lock), read into the
  // batch and visited; the batch is finished once no other run fits.
  void take(std::int64_t first, std::int64_t count) {
    const auto bytes = std::span(buffer_).subspan(used_, static_cast<std::size_t>(count) * length_);
    files_.readRecords(pass_.file, first, bytes);
    std::int64_t record = first;
    for (std::size_t at = 0; at < bytes.size(); at += length_) {
      visit_(record++, bytes.subspan(at, length_));
    }
    batch_.push_back({first, count, used_});
    used_ += bytes.size();
    const std::int64_t next = std::min(runRecords_, pass_.last - (first + count - 1));
    if (buffer_.size() - used_ < static_cast<std::size_t>(next) * length_) finishBatch();
  }

  // Writes back (for a pass that does), unlocks and reports each run of the batch.
  void finishBatch() {
    if (batch_.empty()) return;
    if (pass_.writeBack && progress_.beforeWriteBack) progress_.beforeWriteBack();
    for (const Run& run : batch_) {
      if (pass_.writeBack) {
        const std::size_t bytes = static_cast<std::size_t>(run.count) * length_;
        files_.writeRecords(pass_.file, run.first, std::span(buffer_).subspan(run.at, bytes));
      }
      if (pass_.takeLocks) files_.unlockRecords(pass_.file, run.first, run.count);
      if (progress_.done) progress_.done(run.first + run.count - 1);
    }
    batch_.clear();
    used_ = 0;
  }

  void reaching(std::int64_t record) {
    if (progress_.reaching) progress_.reaching(record);
  }

  struct Run {
    std::int64_t first;
    std::int64_t count;
    std::size_t at;  // in buffer_
  };

  FileTable& files_;
  const RecordPass& pass_;
  const RecordVisit& visit_;
  const PassProgress& progress_;
  std::size_t length_;
  std::int64_t runRecords_;
  std::vector<std::uint8_t> buffer_;
  std::vector<Run> batch_;
  std::size_t used_ = 0;  // bytes of buffer_ in the batch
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
  files_.writeRecordPieces(copy_, written_ + 1, pieces_);
  for (const auto& piece : pieces_) unsynced_ += piece.size();
  pieces_.clear();
  written_ += pending_;
  pending_ = 0;
  if (unsynced_ >= kSyncBytes) {
    files_.startSyncFile(copy_);
    unsynced_ = 0;
  }
}

}  // namespace kesmaint
