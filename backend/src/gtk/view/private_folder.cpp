// Making and narrowing private folders: the folder is opened without following a link and checked
// and narrowed through that handle, so that what is narrowed is the folder that was checked.
#include "gtk/view/private_folder.hpp"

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

Result<void> make_private_folder(const std::string& path) {
  // A link in the folder's place is refused, a dangling one too: narrowing it would narrow
  // whatever it points at, and the data would go wherever it points. Checked before anything is
  // made, and again by opening without following a link.
  const auto is_link = [&path] {
    struct stat link {};
    return lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
  };
  const auto link_refused = [&path] { return fail(path + ": is a symbolic link, not a folder"); };
  if (is_link()) return link_refused();
  if (g_mkdir_with_parents(path.c_str(), PRIVATE_MODE) != 0) return failure(path, errno);
  const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    const int error = errno;
    if (is_link()) return link_refused();
    return failure(path, error);
  }
  struct stat status {};
  int error = fstat(folder, &status) == 0 ? 0 : errno;
  if (error == 0 && status.st_uid != geteuid()) {
    close(folder);
    return fail(path + ": belongs to another user");
  }
  if (error == 0 && (status.st_mode & 077) != 0 && fchmod(folder, PRIVATE_MODE) != 0) error = errno;
  close(folder);
  if (error != 0) return failure(path, error);
  return {};
}

}  // namespace tessan::gtk
