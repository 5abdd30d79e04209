#include "src/main/window_policies.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "platform/runtime/process.hpp"
#include "src/main_window/main_window.hpp"

namespace pomelark {
namespace {

// Schemes whose URLs name files or places of the system's file layer: local, on a share, on a device,
// in an archive or the trash, or with another user's rights. Web content must never get one of these
// opened by the system: a page can put a file in ~/Downloads (or on a share it controls) and the
// desktop's handler may then run it. Besides these, every scheme that the file layer serves on this
// machine is refused too, except the web's own, which the site rules decide.
constexpr std::array<std::string_view, 23> FILE_SCHEMES = {
    "file",         "smb",    "nfs",   "sftp",     "ftp",     "afp",  "dav",     "davs",
    "ftps",         "ftpis",  "admin", "trash",    "archive", "mtp",  "gphoto2", "afc",
    "google-drive", "recent", "burn",  "computer", "network", "cdda", "dns-sd"};

bool names_a_file(std::string_view scheme) {
  if (std::ranges::find(FILE_SCHEMES, scheme) != FILE_SCHEMES.end()) return true;
  if (scheme == "http" || scheme == "https") return false;
  return std::ranges::find(shell::system_file_schemes(), scheme) != shell::system_file_schemes().end();
}

}  // namespace

bool is_desktop_route(const url::ParsedUrl& url, const url::ParsedUrl& site_url) {
  return url::origin_of(url) == url::origin_of(site_url) &&
         url::path_of(url).starts_with(DESKTOP_PATH_PREFIX);
}

bool allow_navigation(const PolicyHook& hook, const url::ParsedUrl& url) {
  auto scheme = url::scheme_of(url);
  if (scheme == "http" || scheme == "https") {
    if (!is_desktop_route(url, hook.site_url)) return true;
    open_externally(hook.handle, url);
    return false;
  }
  if (scheme == "data" || scheme == "blob" || scheme == "about") return true;
  open_externally(hook.handle, url);
  return false;
}

shell::NewWindowAnswer handle_new_window(const PolicyHook& hook, url::ParsedUrl url,
                                         shell::WindowFeatures /*features: released unread*/) {
  // The origin decides, whatever the scheme: a blob: of the site's origin is the site's own.
  bool internal = url::origin_of(url) == url::origin_of(hook.site_url) &&
                  !url::path_of(url).starts_with(DESKTOP_PATH_PREFIX);
  auto window = find_main_window(hook.handle);
  if (internal && window) {
    (void)shell::web_window_load_page(*window, std::move(url));
  } else {
    open_externally(hook.handle, url);
  }
  return shell::NewWindowAnswer::deny;
}

void open_externally(const shell::ShellHandle& handle, const url::ParsedUrl& url) {
  const auto& opener = shell::shell_lookup_state<shell::OpenerState>(handle);
  std::string text(url::url_text(url));
  if (names_a_file(url::scheme_of(url))) {
    runtime::write_stderr("could not open " + text + ": files are not opened from web pages\n");
    return;
  }
  // The launcher runs on its own; its failure is reported once it is known.
  shell::system_open(opener, text, [text](tl::expected<void, shell::OpenError> opened) {
    if (!opened) runtime::write_stderr("could not open " + text + ": " + opened.error().text + "\n");
  });
}

}  // namespace pomelark
