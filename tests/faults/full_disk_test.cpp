// A real full disk: the door directory on a small tmpfs mounted for the test, with a
// comments file too big to copy into the space left. Choice 2 must end with "Disk
// full" and leave KESMER.CMT as it was; once there is room, a second run finishes.
// Mounting needs root; where it is refused the test is skipped and says why.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/door/door_model.h"
#include "tests/door/door_testutil.h"
#include "tests/faults/reset_fixture_testutil.h"
#include "tests/support/test_support.h"

namespace kesmaint::door {
namespace {
namespace fs = std::filesystem;

constexpr const char* kSmallDisk = "size=256k,mode=0755";
constexpr const char* kRoomyDisk = "size=2m,mode=0755";
constexpr std::size_t kComments = 200;  // 160,800 bytes: more than the space left

class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& where) : path_(where) {
    fs::create_directory(path_);
    if (mount("kesmaint-test", path_.c_str(), "tmpfs", 0, kSmallDisk) != 0) {
      refusal_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (refusal_.empty()) umount2(path_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return refusal_.empty(); }
  const std::string& refusal() const { return refusal_; }
  bool grow() {
    return mount("kesmaint-test", path_.c_str(), "tmpfs", MS_REMOUNT, kRoomyDisk) == 0;
  }
  std::uint64_t freeBytes() const {
    struct statvfs info {};
    statvfs(path_.c_str(), &info);
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
  }

 private:
  fs::path path_;
  std::string refusal_;
};

// Choice 2 with no room for the kept comments: "Disk full", KESMER.CMT unchanged.
TEST(FullDisk, CopyOfTheCommentsEndsWithDiskFullAndKeepsThem) {
  ScratchDir scratch;
  SmallDisk disk(scratch.path() / "door");
  if (!disk.mounted())
    GTEST_SKIP() << "cannot mount a tmpfs for the full disk (" << disk.refusal() << ")";
  const fs::path dir = scratch.path() / "door";
  writeDoorTextFiles(dir);

  DoorSnapshot before = fixtureState();
  Bytes comments;
  for (std::size_t i = 0; i < kComments; ++i) {
    // Kesmer 1's comments are kept by a reset of kesmer 2.
    const Comment record = appendedComment(0, static_cast<std::uint32_t>(i + 1));
    comments.insert(comments.end(), record.begin(), record.end());
    put16(comments, i * kCommentLength, 1);
  }
  before.comments = comments;
  before.temp.reset();
  writeDoorSnapshot(dir, before);
  const std::uint64_t room = disk.freeBytes();
  ASSERT_LT(room, comments.size()) << "the disk must be too small for a copy";

  const ProgramRun run = runProgram(dir, resetOneInput(kFixtureKesmer), scratch.path() / "out.log");
  EXPECT_EQ(run.exitCode, 255) << run.output;
  EXPECT_EQ(fatalReportText(run.output), "Disk full") << run.output;
  const DoorSnapshot after = readDoorSnapshot(dir);
  EXPECT_EQ(differenceOf(after.comments, before.comments), "") << "KESMER.CMT must stay as it was";
  const DoorSnapshot done = resetState(before, kFixtureKesmer);
  EXPECT_EQ(differenceOf(after.users, done.users), "") << "KESMER.USR";
  EXPECT_EQ(differenceOf(after.totals, done.totals), "") << "KEsmer.ToT";

  ASSERT_TRUE(disk.grow());
  const ProgramRun again =
      runProgram(dir, resetOneInput(kFixtureKesmer), scratch.path() / "out.log");
  EXPECT_EQ(again.exitCode, 0) << again.output;
  const DoorSnapshot finished = readDoorSnapshot(dir);
  EXPECT_EQ(differenceOf(finished.comments, done.comments), "") << "KESMER.CMT";
  EXPECT_FALSE(finished.temp.has_value());
  reportFigures("full disk: comments_bytes=" + std::to_string(comments.size()) + " free_bytes=" +
                std::to_string(room) + " report=\"" + fatalReportText(run.output).value_or("none") +
                "\" comments_kept=" + (after.comments == before.comments ? "yes" : "no"));
}

}  // namespace
}  // namespace kesmaint::door
