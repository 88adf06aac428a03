// The storage checks on scratch folders: a folder that takes files is ready and keeps no probe, one
// that does not, or a link in its place, is refused with its name; sound, empty and damaged
// local-storage databases.
#include "gtk/view/storage_check.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace tessan::gtk {
namespace {

namespace fs = std::filesystem;

// The engine's layout: storage/<salt>/<origin>/LocalStorage/localstorage.sqlite3.
fs::path database_in(const fs::path& data, const std::string& origin) {
  const fs::path folder = data / "storage" / "salt" / origin / "LocalStorage";
  fs::create_directories(folder);
  return folder / "localstorage.sqlite3";
}

// A database as the engine writes it, with enough rows to span several pages.
void write_database(const fs::path& path) {
  sqlite3* database = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
  const char* sql =
      "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE PRIMARY KEY NOT NULL, "
      "value BLOB NOT NULL);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
      "INSERT INTO ItemTable SELECT 'key' || i, randomblob(100) FROM n;";
  EXPECT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(database);
}

// Makes `folder` one nobody may add files to: read-only for a user, immutable for root, who
// passes over modes. False when this system allows neither.
bool make_unwritable(const fs::path& folder, bool undo = false) {
  if (::geteuid() != 0) return ::chmod(folder.c_str(), undo ? 0700 : 0500) == 0;
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (descriptor < 0) return false;
  int flags = 0;
  bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
  flags = undo ? flags & ~FS_IMMUTABLE_FL : flags | FS_IMMUTABLE_FL;
  done = done && ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(descriptor);
  return done;
}

class StorageCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("tessan-storage-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directory(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

TEST_F(StorageCheck, AWritableFolderIsReadyAndKeepsNoProbe) {
  const fs::path folder = root_ / "data" / "app.tessan.Client";
  const auto ready = ready_storage_folder(folder);
  ASSERT_TRUE(ready) << ready.message();
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(StorageCheck, AFolderThatTakesNoFilesIsRefusedByName) {
  const fs::path folder = root_ / "app.tessan.Client";
  fs::create_directory(folder, root_);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  if (!make_unwritable(folder)) GTEST_SKIP() << "cannot make a folder unwritable here";
  const auto ready = ready_storage_folder(folder);
  make_unwritable(folder, true);
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.message().rfind(folder.string() + ": cannot write there: ", 0), 0u)
      << ready.message();
}

TEST_F(StorageCheck, ALinkInTheFoldersPlaceIsRefusedByName) {
  // Elsewhere the link would have the page's storage written and narrowed.
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directory(elsewhere);
  const fs::path folder = root_ / "app.tessan.Client";
  fs::create_directory_symlink(elsewhere, folder);
  const auto ready = ready_storage_folder(folder);
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.message(), folder.string() + ": is a symbolic link, not a folder");
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(StorageCheck, FindsTheDamagedDatabasesOnly) {
  const fs::path data = root_ / "data";
  write_database(database_in(data, "sound"));
  // An empty file is an empty database to SQLite, and to the engine.
  std::ofstream(database_in(data, "empty")).flush();
  std::ofstream(database_in(data, "garbage")) << std::string(4096, 'x');
  const fs::path truncated = database_in(data, "truncated");
  write_database(truncated);
  fs::resize_file(truncated, fs::file_size(truncated) / 2);
  const fs::path overwritten = database_in(data, "overwritten");
  write_database(overwritten);
  {
    std::fstream file(overwritten, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(4096);
    file << std::string(4096, '\xff');
  }
  // Other files of the engine are not local-storage databases.
  std::ofstream(data / "storage" / "salt" / "garbage" / "origin") << "x";

  std::map<std::string, std::string> found;
  for (const auto& [path, reason] : find_damaged_local_storage(data.string())) {
    found[fs::path(path).parent_path().parent_path().filename()] = reason;
  }
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found["garbage"], "file is not a database");
  EXPECT_TRUE(found.contains("truncated"));
  EXPECT_TRUE(found.contains("overwritten"));
  for (const auto& [origin, reason] : found) EXPECT_FALSE(reason.empty()) << origin;
}

TEST_F(StorageCheck, AFolderWithoutStorageHasNothingDamaged) {
  EXPECT_TRUE(find_damaged_local_storage((root_ / "missing").string()).empty());
  fs::create_directories(root_ / "data" / "storage");
  EXPECT_TRUE(find_damaged_local_storage((root_ / "data").string()).empty());
}

}  // namespace
}  // namespace tessan::gtk
