#include "platform/shell/downloads.hpp"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/shell/app_core.hpp"

namespace pomelark::shell {
namespace {

constexpr const char* RECORD_KEY = "pomelark-shell-download";

// WebKit writes a download under its destination with this added, and renames the file once it is
// complete.
constexpr std::string_view PARTIAL_DOWNLOAD_SUFFIX = ".wkdownload";

// What the shell remembers of one download between its signals; attached to the WebKitDownload.
struct DownloadRecord {
  bool allowed = false;  // the hook said true: only such downloads get a "finished" call
  bool failed = false;
  std::uint64_t window_id = 0;
  std::optional<url::ParsedUrl> url;
};

DownloadRecord& record_of(WebKitDownload* download) {
  return *static_cast<DownloadRecord*>(g_object_get_data(G_OBJECT(download), RECORD_KEY));
}

void delete_record_cb(gpointer record) { delete static_cast<DownloadRecord*>(record); }

// The hooks of the registered window `id`, or null once that window has closed.
WindowEntry* registered_entry(const AppCore& core, std::uint64_t id) {
  const RegisteredWindow* found = find_registered(core, id);
  return found == nullptr ? nullptr : entry_of(found->web_view);
}

// The suggested name in the Downloads folder. WebKit suggests no name at all for some (an attachment
// named "..", a URL ending in "/%2e%2e"): the proposal is then an empty path, which has no last
// component, rather than the folder itself, whose last component would pass for the name. "." and
// ".." name no file of their own either.
std::filesystem::path proposed_destination(const char* suggested_name) {
  const std::string_view name = suggested_name == nullptr ? "" : suggested_name;
  if (name.empty() || name == "." || name == "..") return {};
  auto folder = downloads_folder(PathFacility{});
  return folder ? *folder / name : std::filesystem::path(name);
}

gboolean decide_destination_cb(WebKitDownload* download, const char* suggested_name, gpointer application) {
  AppCore& core = core_of(GTK_APPLICATION(application));
  WebKitWebView* web_view = webkit_download_get_web_view(download);
  WindowEntry* entry = web_view == nullptr ? nullptr : entry_of(web_view);
  auto url = url::parse_absolute_url(webkit_uri_request_get_uri(webkit_download_get_request(download)));
  if (entry == nullptr || registered_entry(core, entry->id) != entry || !url) {
    webkit_download_cancel(download);
    return TRUE;
  }
  DownloadEvent event = DownloadRequested{*url, proposed_destination(suggested_name)};
  if (entry->on_download && !entry->on_download(WebViewRef{entry->label}, event)) {
    webkit_download_cancel(download);
    return TRUE;
  }
  std::error_code ignored;
  std::filesystem::path destination =
      std::filesystem::absolute(std::get<DownloadRequested>(event).destination, ignored);
  DownloadRecord& record = record_of(download);
  record.allowed = true;
  record.window_id = entry->id;
  record.url = std::move(*url);
  // The hook may have reserved the name by creating the file empty; without this WebKit would refuse
  // the existing file and then delete it.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, destination.c_str());
  core.downloads.emplace_back(WEBKIT_DOWNLOAD(g_object_ref(download)));
  return TRUE;
}

// What a download that did not complete leaves: its partial file, and its destination while that is still
// the empty file a hook may have reserved (a complete download was renamed over it and is never empty
// unless what it fetched was). Links are not followed.
void discard_files(WebKitDownload* download) {
  const char* destination = webkit_download_get_destination(download);
  if (destination == nullptr) {
    return;
  }
  ::unlink((std::string(destination) + std::string(PARTIAL_DOWNLOAD_SUFFIX)).c_str());
  struct stat status = {};
  if (::lstat(destination, &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0) {
    ::unlink(destination);
  }
}

// A download that has failed or finished is over.
void forget_download(GtkApplication* application, WebKitDownload* download) {
  std::erase_if(core_of(application).downloads,
                [download](const GRef<WebKitDownload>& running) { return running.get() == download; });
}

void failed_cb(WebKitDownload* download, GError*, gpointer application) {
  record_of(download).failed = true;
  forget_download(GTK_APPLICATION(application), download);
  discard_files(download);
}

// WebKit emits "finished" after "failed" too; the answer of the hook is not used.
void finished_cb(WebKitDownload* download, gpointer application) {
  forget_download(GTK_APPLICATION(application), download);
  AppCore& core = core_of(GTK_APPLICATION(application));
  const DownloadRecord& record = record_of(download);
  WindowEntry* entry = record.allowed ? registered_entry(core, record.window_id) : nullptr;
  if (entry == nullptr || !entry->on_download) {
    return;
  }
  std::optional<std::filesystem::path> written;
  if (!record.failed && webkit_download_get_destination(download) != nullptr) {
    written = std::filesystem::path(webkit_download_get_destination(download));
  }
  DownloadEvent event = DownloadFinished{*record.url, written, !record.failed};
  entry->on_download(WebViewRef{entry->label}, event);
}

void download_started_cb(WebKitNetworkSession*, WebKitDownload* download, gpointer application) {
  g_object_set_data_full(G_OBJECT(download), RECORD_KEY, new DownloadRecord, delete_record_cb);
  g_signal_connect_object(download, "decide-destination", G_CALLBACK(decide_destination_cb), application,
                          GConnectFlags(0));
  g_signal_connect_object(download, "failed", G_CALLBACK(failed_cb), application, GConnectFlags(0));
  g_signal_connect_object(download, "finished", G_CALLBACK(finished_cb), application, GConnectFlags(0));
}

}  // namespace

// The partial file's longer name must fit the folder's limit too.
std::size_t download_name_limit(const std::filesystem::path& folder) {
  // A folder not made yet: its parent, on the same file system as a rule.
  long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (limit <= 0) limit = ::pathconf(folder.parent_path().c_str(), _PC_NAME_MAX);
  if (limit <= 0) limit = NAME_MAX;
  return static_cast<std::size_t>(limit) -
         std::min(static_cast<std::size_t>(limit), PARTIAL_DOWNLOAD_SUFFIX.size());
}

void discard_unfinished_downloads(AppCore& core) {
  for (const GRef<WebKitDownload>& download : core.downloads) {
    discard_files(download.get());
  }
  core.downloads.clear();
}

void watch_downloads(GtkApplication* application) {
  g_signal_connect_object(webkit_network_session_get_default(), "download-started",
                          G_CALLBACK(download_started_cb), application, GConnectFlags(0));
}

}  // namespace pomelark::shell
