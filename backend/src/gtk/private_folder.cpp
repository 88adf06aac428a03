// Making and narrowing private folders: the mode is changed on the open folder itself, so that
// what is narrowed is the folder that was checked.
#include "gtk/private_folder.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tessan::gtk {

namespace {

constexpr int PRIVATE_MODE = 0700;

Failure failure(const std::string& path, int error) {
  return fail(path + ": " + std::strerror(error));
}

}  // namespace

Result<bool> make_private_folder(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), PRIVATE_MODE) != 0) return failure(path, errno);
  const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return failure(path, errno);
  struct stat status {};
  int error = fstat(folder, &status) == 0 ? 0 : errno;
  if (error == 0 && (status.st_mode & 077) != 0 && fchmod(folder, PRIVATE_MODE) != 0) error = errno;
  close(folder);
  if (error != 0) return failure(path, error);
  return true;
}

}  // namespace tessan::gtk
