// The file table: opening text and record files on file numbers, and the
// operations that go through a number. Deleting and replacing are in
// file_table_names.cpp.
#include "files/file_table.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "common/fatal_error.h"
#include "files/cache_coherence.h"
#include "files/dos_names.h"
#include "files/file_errors.h"
#include "files/file_table_impl.h"
#include "files/name_lookup.h"

namespace kesmaint {
namespace {

// New files get rw for everybody, less the umask, like any file the door creates.
constexpr mode_t kNewFileMode = 0666;
constexpr uid_t kRoot = 0;

}  // namespace

// Where a name is opened by a fresh lookup, retryWhileStale looks it up again while
// it still leads to a file that another machine of a shared file system has just
// replaced.
int tryOpenEntry(int directory, const std::string& entry, int flags) {
  for (;;) {
    const int fd = ::openat(directory, entry.c_str(), flags | O_CLOEXEC | O_NOCTTY, kNewFileMode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

namespace {

struct stat statOf(const FileDescriptor& descriptor) {
  struct stat info {};
  if (::fstat(descriptor.get(), &info) != 0) raiseFileError(FileOp::kStatFile, errno);
  return info;
}

// The directory a name's path leads to: 76 when there is none. A name without a
// last element is refused.
Directory directoryForOpen(int door, const DosName& dosName) {
  if (dosName.last.upper.empty()) raiseError(err::kBadFileName);
  std::optional<Directory> directory = findDirectory(door, dosName);
  if (!directory) raiseError(err::kPathNotFound);
  return std::move(*directory);
}

// The entry a name leads to in `directory`: the matching entry, or when there is
// none the name a new file would get (upper case, 8.3).
std::string entryForOpen(int directory, const DosName& dosName) {
  std::optional<std::string> entry = findEntry(directory, dosName.last, EntryKind::kAny);
  return entry ? *entry : fitElement(dosName.last.upper);
}

// A record file reached through a symbolic link. Such a link is what it seems only
// when this program's user or root made it: an operator may keep a record file
// elsewhere on purpose, but anybody else who can write to the directory could
// point a link at any file this program may write to (run by root: every file).
// The link is opened itself first and its target read from that descriptor, so
// that the link checked is the link followed. The link is not created through:
// a link that leads nowhere is no record file.
FileDescriptor openThroughLink(int directory, const std::string& entry) {
  FileDescriptor link = openEntry(directory, entry, O_PATH | O_NOFOLLOW, FileOp::kOpenRecordFile);
  const struct stat info = statOf(link);
  if (!S_ISLNK(info.st_mode)) raiseError(err::kPathFileAccessError);  // changed meanwhile
  if (info.st_uid != ::geteuid() && info.st_uid != kRoot) raiseError(err::kPathFileAccessError);
  std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
  const ssize_t length = ::readlinkat(link.get(), "", target.data(), target.size());
  // A target longer than the link's size said: it was changed under us.
  if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
    raiseError(err::kPathFileAccessError);
  }
  target.resize(static_cast<std::size_t>(length));
  return openEntry(directory, target, O_RDWR, FileOp::kOpenRecordFile);
}

}  // namespace

FileDescriptor openEntry(int directory, const std::string& entry, int flags, FileOp op) {
  const int fd = tryOpenEntry(directory, entry, flags);
  if (fd < 0) raiseFileError(op, errno);
  return FileDescriptor(fd);
}

std::optional<FileIdentity> identityOfEntry(int directory, const std::string& name, int flags) {
  struct stat info {};
  if (::fstatat(directory, name.c_str(), &info, flags) != 0) return std::nullopt;
  return identityOf(info);
}

int FileTable::Impl::door() const {
  if (!doorDirectory.isOpen()) raiseFileError(FileOp::kOpenRecordFile, doorErrno);
  return doorDirectory.get();
}

void FileTable::Impl::checkNumber(int number) {
  if (number < 1 || number > kMaxFileNumber) raiseError(err::kBadFileNameOrNumber);
}

bool FileTable::Impl::isFree(int number) const {
  const auto& file = slots[static_cast<std::size_t>(number)].file;
  if (const RecordFile* record = std::get_if<RecordFile>(&file)) return !record->isOpen();
  return std::holds_alternative<std::monostate>(file);
}

void FileTable::Impl::closeSlot(int number) { slots[static_cast<std::size_t>(number)] = Slot(); }

DosName FileTable::Impl::checkRecordOpen(std::string_view name, int number,
                                         int recordLength) const {
  if (name.empty()) raiseError(err::kBadFileNameOrNumber);
  DosName dosName = parseDosName(name, Wildcards::kRefused);
  checkNumber(number);
  if (!isFree(number)) raiseError(err::kFileAlreadyOpen);
  if (recordLength < 1 || recordLength > kMaxRecordLength) raiseError(err::kIllegalFunctionCall);
  return dosName;
}

FileTable::Impl::Slot& FileTable::Impl::openSlot(int number) {
  checkNumber(number);
  if (isFree(number)) raiseError(err::kBadFileNameOrNumber);
  return slots[static_cast<std::size_t>(number)];
}

FileTable::Impl::Slot& FileTable::Impl::recordSlot(int number) {
  Slot& slot = openSlot(number);
  if (!std::holds_alternative<RecordFile>(slot.file)) raiseError(err::kBadFileMode);
  return slot;
}

TextFile& FileTable::Impl::textFile(int number) {
  TextFile* text = std::get_if<TextFile>(&openSlot(number).file);
  if (text == nullptr) raiseError(err::kBadFileMode);
  return *text;
}

RecordFile& FileTable::Impl::recordFile(int number) {
  return std::get<RecordFile>(recordSlot(number).file);
}

bool FileTable::Impl::holdsOpen(const FileIdentity& identity, bool includeTextFiles) const {
  for (int number = 1; number <= kMaxFileNumber; ++number) {
    if (isFree(number)) continue;
    const Slot& slot = slots[static_cast<std::size_t>(number)];
    if (!includeTextFiles && std::holds_alternative<TextFile>(slot.file)) continue;
    if (slot.identity == identity) return true;
  }
  return false;
}

bool FileTable::Impl::holdsOpenEntry(int directory, const std::string& name) const {
  std::optional<FileIdentity> identity = identityOfEntry(directory, name);
  return identity && holdsOpen(*identity, true);
}

FileTable::FileTable() : impl_(std::make_unique<Impl>()) {
  // The working directory, once: every later name is looked up from this
  // descriptor, whatever becomes of the path that led here. O_PATH needs no read
  // permission, which the door directory need not give. A failure is reported by
  // the first operation that needs the directory (see Impl::door).
  const int fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    impl_->doorDirectory = FileDescriptor(fd);
  } else {
    impl_->doorErrno = errno;
  }
}

FileTable::~FileTable() = default;

void FileTable::openForInput(std::string_view name, int number) {
  if (name.empty()) raiseError(err::kBadFileNameOrNumber);
  Impl::checkNumber(number);
  if (!impl_->isFree(number)) raiseError(err::kFileAlreadyOpen);
  const DosName dosName = parseDosName(name, Wildcards::kRefused);
  const Directory directory = directoryForOpen(impl_->door(), dosName);

  // Read only and without locks: the door may have the file open in any mode. A
  // symbolic link is followed: reading gives nobody anything the operator could not
  // read anyway, and what is read is only shown to the operator. Not blocking: a
  // named pipe put in a file's place would otherwise hold the open until someone
  // writes to it, where no key can end the wait.
  const int fd = retryWhileStale([&] {
    return tryOpenEntry(directory.fd(), entryForOpen(directory.fd(), dosName),
                        O_RDONLY | O_NONBLOCK);
  });
  if (fd < 0) raiseFileError(FileOp::kOpenForInput, errno);
  FileDescriptor descriptor(fd);
  struct stat info = statOf(descriptor);
  if (!S_ISREG(info.st_mode)) raiseError(err::kPathFileAccessError);
  // Reads of a file wait for their data as usual, wherever the file is served from.
  const int flags = ::fcntl(descriptor.get(), F_GETFL);
  if (flags < 0 || ::fcntl(descriptor.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    raiseFileError(FileOp::kOpenForInput, errno);
  }
  // A file this program has open for writing is not read as text at the same time.
  if (impl_->holdsOpen(identityOf(info), false)) raiseError(err::kFileAlreadyOpen);

  Impl::Slot& slot = impl_->slots[static_cast<std::size_t>(number)];
  slot.file.emplace<TextFile>(std::move(descriptor));
  slot.identity = identityOf(info);
}

Text FileTable::readLine(int number) { return impl_->textFile(number).reader().readLine(); }

Text FileTable::readField(int number) { return impl_->textFile(number).reader().readField(); }

bool FileTable::atEnd(int number) { return impl_->textFile(number).reader().atEnd(); }

void FileTable::openRecordFile(std::string_view name, int number, int recordLength) {
  const DosName dosName = impl_->checkRecordOpen(name, number, recordLength);
  Directory directory = directoryForOpen(impl_->door(), dosName);
  std::string entry;

  // Shared read/write access; a missing file is created empty. Never O_TRUNC: an
  // existing file keeps every record, also those this program never touches.
  // O_NOFOLLOW: a symbolic link is neither created through nor followed here.
  const int fd = retryWhileStale([&] {
    entry = entryForOpen(directory.fd(), dosName);
    return tryOpenEntry(directory.fd(), entry, O_RDWR | O_CREAT | O_NOFOLLOW);
  });
  if (fd < 0 && errno != ELOOP) raiseFileError(FileOp::kOpenRecordFile, errno);
  FileDescriptor descriptor = fd >= 0 ? FileDescriptor(fd) : openThroughLink(directory.fd(), entry);
  impl_->placeRecordFile(number, recordLength, std::move(directory), std::move(entry),
                         std::move(descriptor));
}

void FileTable::createRecordFile(std::string_view name, int number, int recordLength) {
  const DosName dosName = impl_->checkRecordOpen(name, number, recordLength);
  Directory directory = directoryForOpen(impl_->door(), dosName);
  // A stale entry goes first, whatever it is but a directory: a symbolic link is
  // removed itself (unlink never follows one).
  if (auto stale = findEntry(directory.fd(), dosName.last, EntryKind::kFileOrLink)) {
    if (impl_->holdsOpenEntry(directory.fd(), *stale)) raiseError(err::kFileAlreadyOpen);
    removeEntry(directory.fd(), *stale);
  }
  std::string entry = fitElement(dosName.last.upper);
  const int fd = tryOpenEntry(directory.fd(), entry, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW);
  // Something took the name since the removal: whoever put it there may mean this
  // program to write through it. "File already exists" says what happened, where
  // "Permission denied" or an access error would send the operator to fix
  // permissions that are not at fault.
  if (fd < 0 && errno == EEXIST) raiseError(err::kFileAlreadyExists);
  if (fd < 0) raiseFileError(FileOp::kOpenRecordFile, errno);
  impl_->placeRecordFile(number, recordLength, std::move(directory), std::move(entry),
                         FileDescriptor(fd));
}

void FileTable::Impl::placeRecordFile(int number, int recordLength, Directory directory,
                                      std::string entry, FileDescriptor descriptor) {
  const struct stat info = statOf(descriptor);
  Slot& slot = slots[static_cast<std::size_t>(number)];
  slot.file.emplace<RecordFile>(std::move(descriptor), recordLength);
  slot.identity = identityOf(info);
  slot.directory.emplace(std::move(directory));
  slot.entry = std::move(entry);
}

std::int64_t FileTable::recordCount(int number) { return impl_->recordFile(number).recordCount(); }

void FileTable::cutRecords(int number, std::int64_t records) {
  const RecordFile& file = impl_->recordFile(number);
  const auto length = static_cast<off_t>(records * file.recordLength());
  while (::ftruncate(file.descriptor(), length) != 0) {
    if (errno != EINTR) raiseFileError(FileOp::kWriteRecord, errno);
  }
}

void FileTable::readRecord(int number, std::int64_t record, std::span<std::uint8_t> buffer) {
  if (record < 1) raiseError(err::kBadRecordNumber);
  impl_->recordFile(number).readRecord(record, buffer);
}

void FileTable::writeRecord(int number, std::int64_t record, std::span<const std::uint8_t> buffer) {
  if (record < 1) raiseError(err::kBadRecordNumber);
  impl_->recordFile(number).writeRecord(record, buffer);
}

void FileTable::readRecords(int number, std::int64_t first, std::span<std::uint8_t> buffer) {
  if (first < 1) raiseError(err::kBadRecordNumber);
  impl_->recordFile(number).readRecords(first, buffer);
}

void FileTable::writeRecords(int number, std::int64_t first,
                             std::span<const std::uint8_t> buffer) {
  if (first < 1) raiseError(err::kBadRecordNumber);
  impl_->recordFile(number).writeRecords(first, buffer);
}

static_assert(kMaxWritePieces <= IOV_MAX);

void FileTable::writeRecordPieces(int number, std::int64_t first,
                                  std::span<const std::span<const std::uint8_t>> pieces) {
  if (first < 1) raiseError(err::kBadRecordNumber);
  impl_->recordFile(number).writeRecordPieces(first, pieces);
}

void FileTable::lockRecord(int number, std::int64_t record) {
  impl_->recordFile(number).lockRecord(record, impl_->lockWait);
}

void FileTable::unlockRecord(int number, std::int64_t record) {
  impl_->recordFile(number).unlockRecords(record, 1);
}

bool FileTable::tryLockRecords(int number, std::int64_t first, std::int64_t count) {
  return impl_->recordFile(number).tryLockRecords(first, count);
}

void FileTable::unlockRecords(int number, std::int64_t first, std::int64_t count) {
  impl_->recordFile(number).unlockRecords(first, count);
}

void FileTable::lockTail(int number, std::int64_t firstRecord) {
  impl_->recordFile(number).lockTail(firstRecord, impl_->lockWait);
}

void FileTable::setLockWait(std::chrono::milliseconds bound, std::function<void()> whileWaiting) {
  impl_->lockWait = {bound, std::move(whileWaiting)};
}

void FileTable::startSyncFile(int number) { impl_->recordFile(number).startSync(); }

void FileTable::closeFile(int number) {
  impl_->openSlot(number);
  impl_->closeSlot(number);
}

void FileTable::closeAll() {
  for (int number = 1; number <= kMaxFileNumber; ++number) impl_->closeSlot(number);
}

}  // namespace kesmaint
