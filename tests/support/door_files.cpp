/*
 * Builds joined record files, finds door files in the current directory whatever their letter
 * case, and reads or writes together the files a reset changes. The comments file and TEMP.CMT may
 * be absent, so writing a snapshot also removes whichever of them it lacks.
 */
#include "tests/support/door_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace kesmaint {
namespace fs = std::filesystem;

Bytes joinRecords(const std::vector<Bytes>& records) {
  Bytes all;
  for (const Bytes& record : records) all.insert(all.end(), record.begin(), record.end());
  return all;
}

namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

void writeOrRemove(const fs::path& path, const std::optional<Bytes>& bytes) {
  if (bytes) {
    writeFile(path, *bytes);
  } else {
    // A snapshot without the file means the file must not exist afterwards; fs::remove on a file
    // already missing returns false rather than failing.
    fs::remove(path);
  }
}

}  // namespace

// Scans only the current directory, so a caller must already be in the door directory, as a
// ScratchDir in enter mode puts it. When two names differ only in case, the first one the
// iteration meets is returned.
std::string diskName(const std::string& name) {
  for (const auto& entry : fs::directory_iterator(".")) {
    std::string found = entry.path().filename().string();
    if (lowerCase(found) == lowerCase(name)) return found;
  }
  return "";
}

Bytes readFileAnyCase(const std::string& name) {
  const std::string found = diskName(name);
  if (found.empty()) {
    ADD_FAILURE() << "no file " << name;
    return {};
  }
  return readFile<Bytes>(found);
}

DoorSnapshot readDoorSnapshot(const fs::path& dir) {
  DoorSnapshot snapshot;
  snapshot.users = readFile<Bytes>(dir / "KESMER.USR");
  snapshot.totals = readFile<Bytes>(dir / "KEsmer.ToT");
  snapshot.comments = readFileIfPresent<Bytes>(dir / "KESMER.CMT");
  snapshot.temp = readFileIfPresent<Bytes>(dir / "TEMP.CMT");
  return snapshot;
}

void writeDoorSnapshot(const fs::path& dir, const DoorSnapshot& snapshot) {
  writeFile(dir / "KESMER.USR", snapshot.users);
  writeFile(dir / "KEsmer.ToT", snapshot.totals);
  writeOrRemove(dir / "KESMER.CMT", snapshot.comments);
  writeOrRemove(dir / "TEMP.CMT", snapshot.temp);
}

}  // namespace kesmaint
