// Checks on the page's storage before the engine opens it. The engine copes with a storage it
// cannot use on its own, but silently: it drops a damaged local-storage database and starts it
// afresh, and in a folder it cannot write it keeps nothing. These checks let the program say so.
#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"

namespace tessan::gtk {

// Makes `path` a private folder (make_private_folder) and checks that a file can be made in it;
// the failure text, naming the folder, when it cannot be used.
Result<void> ready_storage_folder(const std::string& path);

struct DamagedDatabase {
  std::string path;
  std::string reason;
};

// The engine's local-storage databases under `data_folder` that are not sound SQLite databases,
// with SQLite's own words for each. Only reads them; none found when the folder has none.
std::vector<DamagedDatabase> find_damaged_local_storage(const std::string& data_folder);

}  // namespace tessan::gtk
