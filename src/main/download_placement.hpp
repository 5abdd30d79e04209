// Where downloads of window "main" land: the user's Downloads folder, under a name no other file has.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>
#include <tl/expected.hpp>

#include "platform/runtime/system_error.hpp"
#include "platform/shell/shell.hpp"

namespace pomelark {

inline constexpr std::string_view DEFAULT_DOWNLOAD_NAME = "download";
inline constexpr int MAX_DOWNLOAD_NUMBER = 999;

// Written to standard error, with the folder and the system's error, when a download cannot be saved
// for another reason than that every name is taken.
inline constexpr std::string_view DOWNLOAD_FAILURE_LINE_TEMPLATE = "could not save a download in {}: {}\n";

// What the download hook owns for the life of the window.
struct DownloadHookState {
  shell::ShellHandle handle;
};

// Why free_download_path chose nothing.
struct NoDownloadPath {
  // The system's error that made the folder or a name unusable; none when every name was taken.
  std::optional<runtime::SystemError> error;
};

// The first free path in `folder` for the last component of `proposed` ("download" when it has none):
// the plain name, then "stem (n)ext" for n = 1..999, each cut to at most `name_limit` bytes. A name
// that is too long loses the end of its stem, whole characters at a time, and keeps its extension,
// unless the extension takes more than half the limit: then the name is cut as one piece, and the
// number goes at its end. The folder is made when it is missing. The chosen file is created empty
// (exclusively, no link followed) so that no two downloads share it and no existing file is replaced;
// the web view writes over it. Only a name that exists counts as taken: any other failure to create
// the folder or a file ends the search with that error.
tl::expected<std::filesystem::path, NoDownloadPath> free_download_path(const std::filesystem::path& folder,
                                                                       const std::filesystem::path& proposed,
                                                                       std::size_t name_limit);

// Places a requested download in `folder` under a free name (false cancels it). A system error is
// reported on standard error in one line; every name taken cancels silently.
bool place_in_folder(const std::filesystem::path& folder, shell::DownloadRequested& requested);

// The download hook: places a requested download in the Downloads folder (false cancels it); a
// finished one changes nothing.
bool place_download(const DownloadHookState& hook, const shell::WebViewRef& web_view,
                    shell::DownloadEvent& event);

}  // namespace pomelark
