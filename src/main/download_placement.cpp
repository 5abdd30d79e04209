#include "src/main/download_placement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/url/percent_encode.hpp"

namespace pomelark {
namespace {

// The name as text: each ill-formed UTF-8 sequence becomes U+FFFD.
std::string lossy_text(std::string_view bytes) {
  std::string out;
  url::append_utf8_with_replacement(out, bytes);
  return out;
}

// The last component of a path, as a file name: nothing for an empty path, a root, or a path that
// ends in "..". A "." component names nothing of its own and is passed over.
std::optional<std::string> last_component(const std::filesystem::path& path) {
  std::optional<std::string> last;
  for (const auto& part : path) {
    const auto& text = part.native();
    if (text.empty() || text == ".") continue;
    last = text;
  }
  if (!last || *last == ".." || *last == "/") return std::nullopt;
  return last;
}

// Creates `path` empty, refusing anything already there (links included, never followed).
bool reserve(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

std::optional<std::filesystem::path> free_download_path(const std::filesystem::path& folder,
                                                        const std::filesystem::path& proposed) {
  std::string name = lossy_text(last_component(proposed).value_or(""));
  if (name.empty()) name = DEFAULT_DOWNLOAD_NAME;

  // A home without a Downloads folder gets one, as a desktop user expects.
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return std::nullopt;

  auto first = folder / name;
  if (reserve(first)) return first;

  auto dot = name.rfind('.');
  bool split = dot != std::string::npos && dot > 0;
  std::string stem = split ? name.substr(0, dot) : name;
  std::string extension = split ? name.substr(dot) : std::string();
  for (int n = 1; n <= MAX_DOWNLOAD_NUMBER; ++n) {
    std::string numbered = stem;
    numbered.append(" (").append(std::to_string(n)).append(")").append(extension);
    auto candidate = folder / numbered;
    if (reserve(candidate)) return candidate;
  }
  return std::nullopt;
}

bool place_download(const DownloadHookState& hook, const shell::WebViewRef& /*web_view*/,
                    shell::DownloadEvent& event) {
  auto* requested = std::get_if<shell::DownloadRequested>(&event);
  if (!requested) return true;  // finished: nothing to do, nothing to say
  auto folder = shell::downloads_folder(shell::shell_lookup_state<shell::PathFacility>(hook.handle));
  if (!folder) return false;
  auto chosen = free_download_path(*folder, requested->destination);
  if (!chosen) return false;
  requested->destination = std::move(*chosen);
  return true;
}

}  // namespace pomelark
