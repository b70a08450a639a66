/*
 * Test helpers: an existence check that never follows a symbolic link, and an asserting mkdir.
 */
#include "files/files_testutil.h"

#include <sys/stat.h>

namespace kesmaint {

bool pathExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void makeDirectory(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0777), 0) << path; }

}  // namespace kesmaint
