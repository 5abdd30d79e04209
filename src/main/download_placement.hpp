// Where downloads of window "main" land: ~/Downloads, under a name no other file has.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/shell/shell.hpp"

namespace pomelark {

inline constexpr std::string_view DEFAULT_DOWNLOAD_NAME = "download";
inline constexpr int MAX_DOWNLOAD_NUMBER = 999;

// What the download hook owns for the life of the window.
struct DownloadHookState {
  shell::ShellHandle handle;
};

// The first free path in `folder` for the last component of `proposed`: the plain name, then
// "stem (n)ext" for n = 1..999. The chosen file is created empty (exclusively, no link followed) so
// that no two downloads share it and no existing file is replaced; the web view writes over it.
// Nothing when every candidate is taken.
std::optional<std::filesystem::path> free_download_path(const std::filesystem::path& folder,
                                                        const std::filesystem::path& proposed);

// The download hook: places a requested download (false cancels it); a finished one changes nothing.
bool place_download(const DownloadHookState& hook, const shell::WebViewRef& web_view,
                    shell::DownloadEvent& event);

}  // namespace pomelark
