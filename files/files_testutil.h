// Support for the tests of files/: a test inside a scratch directory, whole-file
// helpers, a check of raised error codes, and children to run code in.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "tests/support/test_support.h"

namespace kesmaint {

// A test that runs inside its own scratch directory.
class TempDirTest : public ::testing::Test {
 protected:
  ScratchDir tempDir_{ScratchDir::kEnter};
};

void writeFile(const std::string& path, std::string_view bytes);
std::string readFile(const std::string& path);
bool pathExists(const std::string& path);
void makeDirectory(const std::string& path);

// Runs `body` in a forked child and returns its exit status (0 to 255), or -1 when
// it did not exit normally. The child leaves by _exit, running no test machinery.
int runInChild(const std::function<int()>& body);

// As runInChild, but a child of root first becomes an ordinary user (nobody), so
// that access is denied by permissions as it would be for the operator.
int runWithoutPrivileges(const std::function<int()>& body);

}  // namespace kesmaint
