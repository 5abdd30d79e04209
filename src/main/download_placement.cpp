#include "src/main/download_placement.hpp"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pomelark {
namespace {

// Invalid UTF-8 sequences become U+FFFD, one for each maximal invalid subpart.
std::string lossy_text(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < bytes.size()) {
    unsigned char lead = byte(i);
    std::size_t need = lead < 0x80 ? 0 : lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
                     : lead >= 0xF0 && lead <= 0xF4 ? 3 : 4;
    if (need == 4) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    std::size_t len = 1;
    for (; len <= need && i + len < bytes.size(); ++len) {
      unsigned char c = byte(i + len);
      unsigned char lo = 0x80, hi = 0xBF;
      if (len == 1 && lead == 0xE0) lo = 0xA0;
      if (len == 1 && lead == 0xED) hi = 0x9F;
      if (len == 1 && lead == 0xF0) lo = 0x90;
      if (len == 1 && lead == 0xF4) hi = 0x8F;
      if (c < lo || c > hi) break;
    }
    if (len == need + 1) {
      out.append(bytes.substr(i, len));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += len;
  }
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
    auto candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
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
