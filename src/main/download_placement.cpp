#include "src/main/download_placement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/runtime/process.hpp"
#include "platform/runtime/utf8.hpp"
#include "platform/url/percent_encode.hpp"
#include "src/bridge/text_template.hpp"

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

// Creates `path` empty, refusing anything already there (links included, never followed). The error
// is the system's: EEXIST when the name is taken.
tl::expected<void, runtime::SystemError> reserve(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return tl::unexpected(runtime::SystemError{errno});
  ::close(fd);
  return {};
}

// A name split before its last dot, unless that dot is its first character.
struct SplitName {
  std::string stem;
  std::string extension;  // with its dot; empty when there is none
};

SplitName split_name(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

// The candidate with `number` (0: the plain name) within `limit` bytes: the stem gives way first,
// a whole character at a time. An extension longer than half the limit names no type: it is cut with
// the rest of the name then, so that the name's beginning, which tells the file apart, survives.
std::string candidate_name(const SplitName& name, int number, std::size_t limit) {
  const std::string suffix = number == 0 ? "" : " (" + std::to_string(number) + ")";
  const bool keeps_extension = name.extension.size() <= limit / 2;
  const std::string kept = keeps_extension ? name.extension : std::string();
  const std::string cut = keeps_extension ? name.stem : name.stem + name.extension;
  const std::size_t room = limit - std::min(limit, suffix.size() + kept.size());
  return std::string(runtime::utf8_prefix(cut, room)) + suffix + kept;
}

void report_failure(const std::filesystem::path& folder, const runtime::SystemError& error) {
  runtime::write_stderr(
      bridge::fill_template(DOWNLOAD_FAILURE_LINE_TEMPLATE, {folder.native(), error.text()}));
}

}  // namespace

tl::expected<std::filesystem::path, NoDownloadPath> free_download_path(const std::filesystem::path& folder,
                                                                       const std::filesystem::path& proposed,
                                                                       std::size_t name_limit) {
  std::string name = lossy_text(last_component(proposed).value_or(""));
  if (name.empty()) name = DEFAULT_DOWNLOAD_NAME;

  // A home without a Downloads folder gets one, as a desktop user expects.
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    return tl::unexpected(NoDownloadPath{runtime::SystemError{errno}});
  }

  const SplitName split = split_name(name);
  for (int number = 0; number <= MAX_DOWNLOAD_NUMBER; ++number) {
    auto candidate = folder / candidate_name(split, number, name_limit);
    auto reserved = reserve(candidate);
    if (reserved) return candidate;
    // Out of descriptors, no permission, a read-only or full file system: no other name would do
    // better, and a thousand failing tries would only hold up the main thread.
    if (reserved.error().code != EEXIST) return tl::unexpected(NoDownloadPath{reserved.error()});
  }
  return tl::unexpected(NoDownloadPath{});
}

bool place_in_folder(const std::filesystem::path& folder, shell::DownloadRequested& requested) {
  auto chosen = free_download_path(folder, requested.destination, shell::download_name_limit(folder));
  if (!chosen) {
    if (chosen.error().error) report_failure(folder, *chosen.error().error);
    return false;
  }
  requested.destination = std::move(*chosen);
  return true;
}

bool place_download(const DownloadHookState& hook, const shell::WebViewRef& /*web_view*/,
                    shell::DownloadEvent& event) {
  auto* requested = std::get_if<shell::DownloadRequested>(&event);
  if (!requested) return true;  // finished: nothing to do, nothing to say
  auto folder = shell::downloads_folder(shell::shell_lookup_state<shell::PathFacility>(hook.handle));
  if (!folder) return false;
  return place_in_folder(*folder, *requested);
}

}  // namespace pomelark
