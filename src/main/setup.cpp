#include "src/main/setup.hpp"

#include "config/app_config.hpp"
#include "platform/runtime/socket.hpp"
#include "platform/runtime/stop.hpp"
#include "platform/runtime/thread.hpp"
#include "src/bridge/callback_listener.hpp"
#include "src/bridge/text_template.hpp"
#include "src/main/download_placement.hpp"
#include "src/main/window_policies.hpp"
#include "src/main_window/main_window.hpp"
#include "src/main_window/page_script.hpp"

namespace pomelark {

std::string start_script(std::string_view site_origin, std::uint16_t loopback_port) {
  return bridge::fill_template(START_SCRIPT_TEMPLATE,
                               {quote_script_string(site_origin), std::to_string(loopback_port)});
}

tl::expected<void, std::string> setup_app(shell::App& app) {
  // Our own handle to the application, and the site's address parsed once for everything below.
  shell::ShellHandle handle = shell::shell_clone_handle(app.handle());
  auto parsed = url::parse_absolute_url(SITE);
  if (!parsed) runtime::stop("SITE is a valid URL: " + std::string(parsed.error().name));
  url::ParsedUrl site_url = std::move(*parsed);

  // The listener thread's copies, the listening socket and the port the system chose for it.
  bridge::ListenerThreadRecord record{shell::shell_clone_handle(handle), site_url, {}};
  auto listener = runtime::listen_tcp(LOOPBACK_HOST, 0, LISTEN_BACKLOG);
  if (!listener) return tl::unexpected(listener.error().text());
  auto loopback_port = runtime::local_port_of(*listener);
  if (!loopback_port) {
    runtime::close_socket(std::move(*listener));
    return tl::unexpected(loopback_port.error().text());
  }
  record.listener = std::move(*listener);

  // From here on the bridge answers callbacks, before the window exists.
  auto thread = runtime::start_thread(runtime::ThreadOptions{}, [record = std::move(record)]() mutable {
    bridge::listener_thread_entry(std::move(record));
  });
  if (!thread) runtime::stop("failed to spawn thread: " + thread.error().diagnostic());
  std::move(*thread).detach();

  // What the site's pages learn of the listener: its port, for pages of the site's origin only.
  std::string script = start_script(url::origin_text(url::origin_of(site_url)), *loopback_port);

  // Window "main" and its hooks, each hook with copies of its own.
  PolicyHook navigation{shell::shell_clone_handle(handle), site_url};
  PolicyHook new_window{shell::shell_clone_handle(handle), site_url};
  DownloadHookState download{shell::shell_clone_handle(handle)};
  shell::WebWindowOptions options{
      .label = std::string(MAIN_WINDOW_LABEL),
      .url = site_url,
      .title = std::string(MAIN_WINDOW_TITLE),
      .content_size = MAIN_WINDOW_SIZE,
      .min_content_size = MAIN_WINDOW_MIN_SIZE,
      .start_scripts = {shell::StartScript{std::move(script), true}},
      .on_navigation = [hook = std::move(navigation)](
                           const url::ParsedUrl& target) { return allow_navigation(hook, target); },
      .on_new_window =
          [hook = std::move(new_window)](url::ParsedUrl target, shell::WindowFeatures features) {
            return handle_new_window(hook, std::move(target), features);
          },
      .on_download = [hook = std::move(download)](
                         const shell::WebViewRef& web_view,
                         shell::DownloadEvent& event) { return place_download(hook, web_view, event); },
  };

  // The shell keeps the window under its label; our references go with this scope.
  auto window = shell::create_web_window(app, std::move(options));
  if (!window) return tl::unexpected(window.error().text);
  return {};
}

tl::expected<void, std::string> setup_hook_entry(shell::App& app) { return setup_app(app); }

}  // namespace pomelark
