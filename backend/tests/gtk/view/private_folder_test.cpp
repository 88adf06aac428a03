// Private folders: made 0700 with their missing parents, a looser existing folder narrowed, a
// private one left as it is, and what is not a folder, a link in a folder's place or another
// user's folder refused, their targets untouched.
#include "gtk/view/private_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tessan::gtk {
namespace {

namespace fs = std::filesystem;

// Each test works in a folder named by process id and test name, emptied before it and removed
// after it, so no case sees what another made.
class PrivateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("tessan-private-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directory(root_);
  }
  // remove_all deletes a symbolic link itself and does not follow it, so the link cases clean up
  // without reaching through their links.
  void TearDown() override { fs::remove_all(root_); }

  // stat follows links, so the mode of a link's target is asked for by the target's own path. The
  // zeroed status makes a failed stat read as mode 0, which no case expects.
  static mode_t mode_of(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
  }

  fs::path root_;
};

TEST_F(PrivateFolder, FolderEndsOwnerOnly) {
  const struct {
    const char* name;
    int existing_mode;  // -1: not there before
  } cases[] = {
      {"missing", -1},           {"open to all", 0755},     {"open to the group", 0750},
      {"writable by all", 0777}, {"already private", 0700},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / c.name;
    if (c.existing_mode >= 0) {
      fs::create_directory(folder);
      // chmod is not subject to the umask, so the folder starts with exactly the mode listed.
      ASSERT_EQ(::chmod(folder.c_str(), static_cast<mode_t>(c.existing_mode)), 0);
    }
    const auto made = make_private_folder(folder);
    ASSERT_TRUE(made) << made.message();
    EXPECT_EQ(mode_of(folder), 0700u);
  }
}

TEST_F(PrivateFolder, MissingParentsArePrivateToo) {
  const fs::path folder = root_ / "share" / "app.tessan.Client";
  ASSERT_TRUE(make_private_folder(folder));
  EXPECT_EQ(mode_of(root_ / "share"), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
}

TEST_F(PrivateFolder, WhatIsNoFolderIsRefused) {
  const fs::path file = root_ / "file";
  std::ofstream(file) << "x";
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  // One path is a file itself, the other has a file where its parent folder should be.
  for (const fs::path& path : {file, file / "below"}) {
    SCOPED_TRACE(path);
    const auto made = make_private_folder(path);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.message().rfind(path.string() + ": ", 0), 0u) << made.message();
  }
  // The file is left as it was.
  EXPECT_EQ(mode_of(file), 0644u);
}

TEST_F(PrivateFolder, ALinkInTheFoldersPlaceIsRefusedAndItsTargetLeftAlone) {
  const fs::path target = root_ / "target";
  fs::create_directory(target);
  // Looser than 0700, so a call that narrowed the folder through the link would show in the check
  // after the loop.
  ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
  const fs::path dangling_target = root_ / "nothing here";
  // The dangling link covers a path that looks missing to a check that follows links, yet is
  // already taken by the link.
  const struct {
    const char* name;
    fs::path points_to;
  } cases[] = {{"link to a folder", target}, {"dangling link", dangling_target}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path link = root_ / c.name;
    fs::create_directory_symlink(c.points_to, link);
    const auto made = make_private_folder(link);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.message(), link.string() + ": is a symbolic link, not a folder");
  }
  EXPECT_EQ(mode_of(target), 0755u);
  // Shows that the refused call did not create the folder the link points to.
  EXPECT_FALSE(fs::exists(dangling_target));
}

TEST_F(PrivateFolder, AnotherUsersFolderIsRefusedAndLeftAlone) {
  const fs::path folder = root_ / "theirs";
  fs::create_directory(folder);
  // Set before the folder is given away, and loose enough that narrowing it would be seen at the
  // end.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  // Only the superuser can give a folder away; anyone else cannot set this case up.
  constexpr uid_t OTHER_USER = 65534;  // nobody
  // chown is tried only as the superuser, and may be refused even then, as in a container that
  // does not map the id; either way the test is skipped, not failed.
  if (::geteuid() != 0 || ::chown(folder.c_str(), OTHER_USER, OTHER_USER) != 0) {
    GTEST_SKIP() << "giving a folder to another user needs the superuser";
  }
  const auto made = make_private_folder(folder);
  ASSERT_FALSE(made);
  EXPECT_EQ(made.message(), folder.string() + ": belongs to another user");
  // The superuser could have changed this mode, so finding it unchanged shows that the refusal
  // came first.
  EXPECT_EQ(mode_of(folder), 0755u);
}

}  // namespace
}  // namespace tessan::gtk
