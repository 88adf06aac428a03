// The storage checks: a probe file for writability, and SQLite's quick check on each local-storage
// database, opened immutable so that the check takes no lock and writes nothing beside it.
#include "gtk/view/storage_check.hpp"

#include <glib.h>
#include <glib/gstdio.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "gtk/view/private_folder.hpp"

namespace tessan::gtk {
namespace {

namespace fs = std::filesystem;

// Where the engine keeps each origin's local storage: storage/<salt>/<origin>/LocalStorage/.
constexpr const char* STORAGE_FOLDER = "storage";
constexpr const char* DATABASE_NAME = "localstorage.sqlite3";
constexpr int SEARCH_DEPTH = 4;
constexpr const char* PROBE_TEMPLATE = ".tessan-write-probe-XXXXXX";

// The quick check's answer: "ok", or the first problem it found.
std::string check_database(const fs::path& path) {
  g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return "cannot name the file";
  const std::string address = std::string(uri) + "?immutable=1";
  sqlite3* database = nullptr;
  int status =
      sqlite3_open_v2(address.c_str(), &database, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  std::string answer;
  sqlite3_stmt* statement = nullptr;
  if (status == SQLITE_OK) {
    status = sqlite3_prepare_v2(database, "PRAGMA quick_check(1)", -1, &statement, nullptr);
  }
  if (status == SQLITE_OK) status = sqlite3_step(statement);
  if (status == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    answer = text != nullptr ? text : "no answer";
  } else {
    answer = database != nullptr ? sqlite3_errmsg(database) : sqlite3_errstr(status);
  }
  sqlite3_finalize(statement);
  sqlite3_close(database);
  return answer;
}

}  // namespace

Result<void> ready_storage_folder(const std::string& path) {
  auto made = make_private_folder(path);
  if (!made) return made;
  g_autofree char* probe = g_build_filename(path.c_str(), PROBE_TEMPLATE, nullptr);
  const int file = g_mkstemp(probe);
  if (file < 0) return fail(path + ": cannot write there: " + std::strerror(errno));
  close(file);
  g_unlink(probe);
  return {};
}

std::vector<DamagedDatabase> find_damaged_local_storage(const std::string& data_folder) {
  std::vector<DamagedDatabase> damaged;
  std::error_code error;
  fs::recursive_directory_iterator entry(fs::path(data_folder) / STORAGE_FOLDER, error);
  for (; !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
    if (entry.depth() >= SEARCH_DEPTH) entry.disable_recursion_pending();
    if (entry->path().filename() != DATABASE_NAME || !entry->is_regular_file(error)) continue;
    std::string answer = check_database(entry->path());
    if (answer != "ok") damaged.push_back({entry->path().string(), std::move(answer)});
  }
  return damaged;
}

}  // namespace tessan::gtk
