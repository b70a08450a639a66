// The program's table of open files, numbers 1 to 255, text files and record files
// alike. This directory is the only code that touches the file system.
//
// Text files are read sequentially (see text_reader.h for the reading rules).
// Record files hold fixed-length records shared with the door on other nodes: every
// read and write is one positioned call straight to the file, and a record is changed
// only under this program's lock on exactly its bytes, or on exactly the bytes of a
// run of records that includes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "common/text.h"
#include "files/journal_file.h"
#include "files/maintenance_lock.h"

namespace kesmaint {

inline constexpr int kMaxFileNumber = 255;
// The most pieces one gathered write takes (the system's least limit).
inline constexpr std::size_t kMaxWritePieces = 1024;

class FileTable {
 public:
  FileTable();
  ~FileTable();  // closes every file, releasing every lock
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // Text files.
  void openForInput(std::string_view name, int number);
  Text readLine(int number);
  Text readField(int number);
  bool atEnd(int number);

  // Record files. Record numbers count from 1.
  //
  // A record file that exists is opened for shared reading and writing; a missing
  // one is created empty, and never through a symbolic link. A symbolic link in its
  // place is followed only when this program's user or root made it: anyone else
  // able to write to the directory could otherwise point it at any file this
  // program may write to. Such a link is refused with 75.
  void openRecordFile(std::string_view name, int number, int recordLength);
  // Creates `name` afresh as an empty record file of this program's own: an entry
  // already there (a file left by an earlier run, a symbolic link, which is removed
  // and not followed) is removed first. 58 when something takes the name between
  // the removal and the creation; nothing is then changed.
  void createRecordFile(std::string_view name, int number, int recordLength);
  // Opens the normal file `name` as openRecordFile does, but never makes it and
  // never follows a symbolic link in its place: false when there is no such file.
  bool openExistingRecordFile(std::string_view name, int number, int recordLength);
  std::int64_t recordCount(int number);
  void readRecord(int number, std::int64_t record, std::span<std::uint8_t> buffer);
  void writeRecord(int number, std::int64_t record, std::span<const std::uint8_t> buffer);
  // Records `first` on, as many as `buffer` holds (a whole number of records).
  void readRecords(int number, std::int64_t first, std::span<std::uint8_t> buffer);
  void writeRecords(int number, std::int64_t first, std::span<const std::uint8_t> buffer);
  // As writeRecords, the pieces written one after the other in one call: whole
  // records together, at most kMaxWritePieces of them.
  void writeRecordPieces(int number, std::int64_t first,
                         std::span<const std::span<const std::uint8_t>> pieces);
  // A lock held by another program is tried again for the lock wait before it is
  // refused with 70.
  void lockRecord(int number, std::int64_t record);
  void unlockRecord(int number, std::int64_t record);
  // One lock on records first to first+count-1, not waited for: false, with nothing
  // locked, when another program holds any of their bytes.
  bool tryLockRecords(int number, std::int64_t first, std::int64_t count);
  void unlockRecords(int number, std::int64_t first, std::int64_t count);
  // Locks the records from `firstRecord` on and every byte past the end, until the
  // file is closed: the door cannot append while the file is being replaced. Waited
  // for as lockRecord.
  void lockTail(int number, std::int64_t firstRecord);
  // How long lockRecord and lockTail try a lock that another program holds (none
  // until this is called), and what runs between tries; see LockWait.
  void setLockWait(std::chrono::milliseconds bound, std::function<void()> whileWaiting);
  // Starts writing the file's data to disk without waiting for it, so that the sync
  // when it replaces another has less left to do.
  void startSyncFile(int number);

  // The door directory's maintenance lock (see maintenance_lock.h), for a run that
  // is about to change the door's files. Held by another run, it is tried again for
  // the lock wait; nullopt when that run still holds it then. The lock file is
  // created when missing, never through a symbolic link, with the owner and
  // permissions of the user file where there is one, so that a door run as another
  // user can lock it too; one that cannot be opened for writing is a file error.
  std::optional<MaintenanceLock> takeMaintenanceLock();

  // Closes every open file of either kind; its number becomes free. The
  // maintenance lock is no file of the table's and stays held.
  void closeAll();
  // Closes one file; its number becomes free. 52 when it is not open.
  void closeFile(int number);

  // True when a normal file (not a directory, not a dot file) matches `name`.
  bool fileExists(std::string_view name) const;
  // Deletes the normal file(s) matching `name` (a symbolic link is removed, never
  // what it leads to); a name that matches nothing is no error: returns false.
  bool deleteFileIfPresent(std::string_view name);
  // Whose owner and permissions a file put in another's place has: a copy made for
  // it takes the replaced file's; a file that was the door's before keeps its own.
  enum class OwnerFrom { kTarget, kSource };
  // Puts the record file open on `source` in place of the record file open on
  // `target`, under the target's name on disk, letter case included: the source
  // gets the target's owner and permissions (as `owner` says) and goes to disk,
  // then one atomic exchange of the names puts it in place, the replaced file is
  // removed and the change made durable. `source` is closed; `target` stays open, so
  // that a lock on it can keep the door out until the new file has its name. 58
  // when the source's name no longer leads to the source (something was put in its
  // place): the target then keeps its name and its file.
  void replaceFile(int source, int target, OwnerFrom owner = OwnerFrom::kTarget);
  // Drops every record of the record file open on `number` from record `records` + 1
  // on.
  void cutRecords(int number, std::int64_t records);

  // What the undo journal needs: which files the door directory and its names hold,
  // a second name for a file, and the journal file itself. Names here are plain
  // names of the door directory.
  //
  // The door directory itself.
  FileStamp doorStamp() const;
  // The normal file `name` matches; nullopt when none does.
  std::optional<FileStamp> stampOfFile(std::string_view name) const;
  // The record file open on `number`.
  FileStamp stampOfOpenFile(int number);
  // Gives the normal file `existing` the second name `newName`, which must be free
  // (a hard link), on disk when this returns: 53 when there is no such file, 58 when
  // the name is taken. False, with nothing made, when the system gives this file no
  // second name: a file system without hard links, or links refused to files of
  // others.
  bool linkFile(std::string_view existing, std::string_view newName);
  // Removes the name `name` (a symbolic link included, never followed) but keeps
  // what it named open on the descriptor returned (none when there was nothing):
  // the system frees the file's space only when that descriptor closes, which the
  // caller may leave until its work is done.
  FileDescriptor removeFileHeldOpen(std::string_view name);
  // The journal made afresh under `name`, its name on disk: whatever had the name
  // (a symbolic link included, never followed) is given up. It gets the owner and
  // permissions of the record file open on `ownerFrom`, where this program may give
  // them.
  JournalFile createJournal(std::string_view name, int ownerFrom);
  // The journal there, for reading and appending; nullopt when there is none.
  std::optional<JournalFile> openJournal(std::string_view name);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kesmaint
