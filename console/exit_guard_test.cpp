#include "console/exit_guard.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <optional>
#include <string_view>

namespace kesmaint {
namespace {

constexpr int kGivenBack = 3;

// A backend that tells it was given back by ending the process with kGivenBack.
class TellingBackend : public ConsoleBackend {
 public:
  void present(const Screen&, CursorShape, bool) override {}
  std::optional<Key> readKey(int, bool) override { return std::nullopt; }
  bool keysFromKeyboard() const override { return false; }
  void flushKeys() override {}
  void bell() override {}
  void transcript(std::string_view) override {}
  void writeOutside(std::string_view) override {}
  bool interactive() const override { return false; }
  void restore() override { _exit(kGivenBack); }
};

// A way out that skips the destructors still gives the guarded backend back: exit()
// from anywhere, and std::terminate. A backend that has let go is left alone.
TEST(ExitGuard, WaysOutThatSkipTheDestructors) {
  TellingBackend backend;
  EXPECT_EXIT(
      {
        guardTerminal(&backend);
        std::exit(0);
      },
      testing::ExitedWithCode(kGivenBack), "");
  EXPECT_EXIT(
      {
        guardTerminal(&backend);
        std::terminate();
      },
      testing::ExitedWithCode(kGivenBack), "");
  EXPECT_EXIT(
      {
        guardTerminal(&backend);
        unguardTerminal(&backend);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace kesmaint
