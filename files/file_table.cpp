// The file table: opening text and record files on file numbers, and the
// operations that go through a number. Deleting and renaming are in
// file_table_names.cpp.
#include "files/file_table.h"

#include <fcntl.h>
#include <sys/stat.h>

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


struct stat statOf(const FileDescriptor& descriptor) {
  struct stat info {};
  if (::fstat(descriptor.get(), &info) != 0) raiseFileError(FileOp::kStatFile, errno);
  return info;
}

FileIdentity identityOf(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// The path a name leads to: the matching entry, or when there is none the name a
// new file would get (upper case, 8.3). A name without a last element is refused.
std::string pathForOpen(const DosName& dosName) {
  if (dosName.last.upper.empty()) raiseError(err::kBadFileName);
  std::optional<std::string> directory = findDirectory(dosName);
  if (!directory) raiseError(err::kPathNotFound);
  std::optional<std::string> entry = findEntry(*directory, dosName.last, EntryKind::kAny);
  return joinPath(*directory, entry ? *entry : fitElement(dosName.last.upper));
}

// Looks the name up and opens what it leads to, afresh while a file replaced on
// another machine of a shared file system is met (see retryWhileStale).
FileDescriptor openByName(const DosName& dosName, int flags, FileOp op) {
  const int fd = retryWhileStale([&] {
    const std::string path = pathForOpen(dosName);
    int opened;
    do {
      opened = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, kNewFileMode);
    } while (opened < 0 && errno == EINTR);
    return opened;
  });
  if (fd < 0) raiseFileError(op, errno);
  return FileDescriptor(fd);
}

}  // namespace

std::optional<FileIdentity> identityOfPath(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return identityOf(info);
}

void FileTable::Impl::checkNumber(int number) {
  if (number < 1 || number > kMaxFileNumber) raiseError(err::kBadFileNameOrNumber);
}

bool FileTable::Impl::isFree(int number) const {
  const auto& file = slots[static_cast<std::size_t>(number)].file;
  if (const RecordFile* record = std::get_if<RecordFile>(&file)) return !record->isOpen();
  return std::holds_alternative<std::monostate>(file);
}

FileTable::Impl::Slot& FileTable::Impl::openSlot(int number) {
  checkNumber(number);
  if (isFree(number)) raiseError(err::kBadFileNameOrNumber);
  return slots[static_cast<std::size_t>(number)];
}

TextFile& FileTable::Impl::textFile(int number) {
  TextFile* text = std::get_if<TextFile>(&openSlot(number).file);
  if (text == nullptr) raiseError(err::kBadFileMode);
  return *text;
}

RecordFile& FileTable::Impl::recordFile(int number) {
  RecordFile* record = std::get_if<RecordFile>(&openSlot(number).file);
  if (record == nullptr) raiseError(err::kBadFileMode);
  return *record;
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

bool FileTable::Impl::holdsOpenPath(const std::string& path) const {
  std::optional<FileIdentity> identity = identityOfPath(path);
  return identity && holdsOpen(*identity, true);
}

FileTable::FileTable() : impl_(std::make_unique<Impl>()) {}

FileTable::~FileTable() = default;

void FileTable::openForInput(std::string_view name, int number) {
  if (name.empty()) raiseError(err::kBadFileNameOrNumber);
  Impl::checkNumber(number);
  if (!impl_->isFree(number)) raiseError(err::kFileAlreadyOpen);
  // Read only and without locks: the door may have the file open in any mode.
  FileDescriptor descriptor = openByName(parseDosName(name, Wildcards::kRefused), O_RDONLY,
                                         FileOp::kOpenForInput);
  struct stat info = statOf(descriptor);
  if (S_ISDIR(info.st_mode)) raiseError(err::kPathFileAccessError);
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
  if (name.empty()) raiseError(err::kBadFileNameOrNumber);
  DosName dosName = parseDosName(name, Wildcards::kRefused);
  Impl::checkNumber(number);
  if (!impl_->isFree(number)) raiseError(err::kFileAlreadyOpen);
  if (recordLength < 1 || recordLength > kMaxRecordLength) {
    raiseError(err::kIllegalFunctionCall);
  }
  // Shared read/write access; a missing file is created empty. Never O_TRUNC: an
  // existing file keeps every record, also those this program never touches.
  FileDescriptor descriptor = openByName(dosName, O_RDWR | O_CREAT, FileOp::kOpenRecordFile);
  struct stat info = statOf(descriptor);

  Impl::Slot& slot = impl_->slots[static_cast<std::size_t>(number)];
  slot.file.emplace<RecordFile>(std::move(descriptor), recordLength);
  slot.identity = identityOf(info);
}

std::int64_t FileTable::recordCount(int number) { return impl_->recordFile(number).recordCount(); }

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

void FileTable::syncFile(int number) { impl_->recordFile(number).sync(); }

void FileTable::startSyncFile(int number) { impl_->recordFile(number).startSync(); }

void FileTable::closeFile(int number) {
  Impl::Slot& slot = impl_->openSlot(number);
  slot.file.emplace<std::monostate>();
  slot.identity = {};
}

void FileTable::closeAll() {
  for (Impl::Slot& slot : impl_->slots) {
    slot.file.emplace<std::monostate>();
    slot.identity = {};
  }
}

}  // namespace kesmaint
