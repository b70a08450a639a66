// Support for the tests of files/: a test inside a scratch directory, and names in it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace kesmaint {

// A test that runs inside its own scratch directory.
class TempDirTest : public ::testing::Test {
 protected:
  ScratchDir tempDir_{ScratchDir::kEnter};
};

bool pathExists(const std::string& path);
void makeDirectory(const std::string& path);

}  // namespace kesmaint
