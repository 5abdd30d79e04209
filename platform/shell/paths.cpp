// The user's standard folders.
#include <glib.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/shell/shell.hpp"

namespace pomelark::shell {
namespace {

// The home folder: HOME when it is set and not empty (what the user's session says, as every desktop
// program takes it); otherwise the home directory of the user's password entry; otherwise none.
std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::filesystem::path(home);
  }
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

// Whether two absolute paths name the same folder as written ("/home/a/" and "/home/a" do).
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  return (a / "").lexically_normal() == (b / "").lexically_normal();
}

}  // namespace

tl::expected<std::filesystem::path, PathError> downloads_folder(const PathFacility&) {
  std::optional<std::filesystem::path> home = home_folder();
  if (!home) {
    return tl::unexpected(
        PathError{"no home folder: HOME is unset or empty and the user has no password entry"});
  }
  // The desktop's own name for it (xdg-user-dirs: "Téléchargements" on a French desktop, say), which
  // GLib reads from user-dirs.dirs once per process. A user who turned the folder off has it set to the
  // home folder itself: downloads then go to the usual folder in it rather than among the user's files.
  if (const char* named = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); named != nullptr) {
    std::filesystem::path folder(named);
    if (folder.is_absolute() && !same_folder(folder, *home)) {
      return folder;
    }
  }
  return *home / "Downloads";
}

}  // namespace pomelark::shell
