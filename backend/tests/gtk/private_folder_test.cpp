// Private folders: made 0700 with their missing parents, a looser existing folder narrowed, a
// private one left as it is, and what is not a folder refused.
#include "gtk/private_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace tessan::gtk {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own under the temporary directory, named by process id
// and test name, so that tests running side by side in separate processes do not meet.
class PrivateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("tessan-private-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that ended early may have left a folder of this name; remove_all takes a missing path
    // as no error.
    fs::remove_all(root_);
    fs::create_directory(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The mask keeps the set-id and sticky bits too, so a folder that came out as 01700 would not
  // pass for 0700.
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
      // Set by chmod because the umask narrows what create_directory makes: under 022, a 0777
      // folder would start as 0755.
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
  // The second path runs through a plain file, so there the parent is what cannot be a folder.
  for (const fs::path& path : {file, file / "below"}) {
    SCOPED_TRACE(path);
    const auto made = make_private_folder(path);
    ASSERT_FALSE(made);
    // rfind from position 0 can match only at the start, so 0 means the message begins with the
    // path asked for.
    EXPECT_EQ(made.message().rfind(path.string() + ": ", 0), 0u) << made.message();
  }
  // The file is left as it was.
  EXPECT_EQ(mode_of(file), 0644u);
}

}  // namespace
}  // namespace tessan::gtk
