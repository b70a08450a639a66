// The end-to-end helper itself: a machine without tmux must fail the test at once,
// naming what is missing, not leave it waiting for a screen that never comes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tests/e2e/tmux_testutil.h"

namespace kesmaint::e2e {
namespace {

TEST(TmuxSessionHelper, MissingTmuxFailsAtOnceNamingIt) {
  ScratchDir door;
  ScratchDir emptyPath;
  const std::string savedPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", emptyPath.path().c_str(), 1);
  std::string message;
  try {
    TmuxSession session(door.path(), "DOOR.CFG");
  } catch (const std::runtime_error& error) {
    message = error.what();
  }
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_NE(message.find("tmux not found"), std::string::npos) << message;
}

}  // namespace
}  // namespace kesmaint::e2e
