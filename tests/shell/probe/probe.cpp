// A program on the shell for the end-to-end tests: opens window "main" on a URL, prints every hook
// call and run event as one JSON line on standard output, and answers by the rules on its command
// line. Lines on standard input ask for window operations from a thread other than the main one.
//
//   shell_probe --url URL [--id APP_ID] [--deny-navigation TEXT]... [--open-navigation TEXT]...
//               [--plugin-deny TEXT]... [--new-window allow|create|deny] [--download allow|deny]
//               [--download-to PATH] [--start-script JS] [--start-script-all-frames JS]
//               [--setup-error TEXT] [--capability MANIFEST:COMMAND]... [--config-window LABEL=URL]...
//   stdin: "run LABEL SCRIPT" | "load LABEL URL" | "restore LABEL" | "focus LABEL" | "find LABEL"
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "platform/shell/shell.hpp"
#include "tests/shell/probe/json_line.hpp"

namespace shell = pomelark::shell;
namespace url = pomelark::url;

namespace {

// Filled once from the command line and only read afterwards; hooks and the plugin capture it by
// reference, which is why main keeps it in a static.
struct Rules {
  std::string start_url;
  std::string identifier = "org.pomelark.ShellProbe";
  std::vector<std::string> deny_navigation;  // the window's hook answers false
  std::vector<std::string> open_navigation;  // the window's hook hands the URL to the opener, answers false
  std::vector<std::string> plugin_deny;      // the probe plugin's hook answers false
  // New windows are denied and downloads allowed unless the command line says otherwise;
  // download_to, when set, replaces the destination of each requested download.
  shell::NewWindowAnswer new_window = shell::NewWindowAnswer::deny;
  bool download = true;
  std::optional<std::string> download_to;
  // parse_rules gives the second field true for --start-script and false for
  // --start-script-all-frames.
  std::vector<shell::StartScript> start_scripts;
  std::optional<std::string> setup_error;
  // Each pair is manifest then command, and each is added to the allowed commands of the access
  // control.
  std::vector<std::pair<std::string, std::string>> capabilities;
  std::vector<shell::WindowConfig> config_windows;  // the record's window list
};

// A substring match, so rule "evil" matches any URL containing it; an empty list matches nothing.
bool contains_any(std::string_view text, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    if (text.find(part) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// Unknown text gives nullopt so parse_rules can report usage instead of silently picking a
// default.
std::optional<shell::NewWindowAnswer> new_window_answer(std::string_view text) {
  if (text == "allow") return shell::NewWindowAnswer::allow;
  if (text == "create") return shell::NewWindowAnswer::create;
  if (text == "deny") return shell::NewWindowAnswer::deny;
  return std::nullopt;
}

// The return after the switch covers values outside the three enumerators.
const char* answer_text(shell::NewWindowAnswer answer) {
  switch (answer) {
    case shell::NewWindowAnswer::allow:
      return "allow";
    case shell::NewWindowAnswer::create:
      return "create";
    case shell::NewWindowAnswer::deny:
      return "deny";
  }
  return "?";
}

// Exit code 2 marks a bad command line, apart from the 3 that main returns when building the app
// fails.
[[noreturn]] void usage(const std::string& why) {
  std::fprintf(stderr, "shell_probe: %s\n", why.c_str());
  std::exit(2);
}

// Every flag takes exactly one value, so flags and values alternate. Repeatable flags append, and
// the others keep the last value given: "--new-window create --new-window deny" leaves deny.
Rules parse_rules(int argc, char** argv) {
  Rules rules;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    // Checked before the value is read, so a trailing flag reports usage instead of reading past
    // argv.
    if (i + 1 >= argc) usage("missing value after " + flag);
    std::string value = argv[++i];
    if (flag == "--url")
      rules.start_url = value;
    else if (flag == "--id")
      rules.identifier = value;
    else if (flag == "--deny-navigation")
      rules.deny_navigation.push_back(value);
    else if (flag == "--open-navigation")
      rules.open_navigation.push_back(value);
    else if (flag == "--plugin-deny")
      rules.plugin_deny.push_back(value);
    else if (flag == "--new-window") {
      auto answer = new_window_answer(value);
      if (!answer) usage("--new-window takes allow, create or deny");
      rules.new_window = *answer;
    } else if (flag == "--download")
      rules.download = value == "allow";
    else if (flag == "--download-to")
      rules.download_to = value;
    else if (flag == "--start-script")
      rules.start_scripts.push_back({value, true});
    else if (flag == "--start-script-all-frames")
      rules.start_scripts.push_back({value, false});
    else if (flag == "--setup-error")
      rules.setup_error = value;
    else if (flag == "--config-window") {
      auto equals = value.find('=');
      if (equals == std::string::npos) usage("--config-window takes LABEL=URL");
      // Split at the first '=', so the URL part may itself contain '='.
      rules.config_windows.push_back({value.substr(0, equals), value.substr(equals + 1), true});
    } else if (flag == "--capability") {
      // Split at the last colon because manifest names such as core:window contain one:
      // "core:window:minimize" gives manifest core:window and command minimize.
      auto colon = value.rfind(':');
      if (colon == std::string::npos) usage("--capability takes MANIFEST:COMMAND");
      rules.capabilities.emplace_back(value.substr(0, colon), value.substr(colon + 1));
    } else
      usage("unknown flag " + flag);
  }
  // Checked after the loop so --url may appear anywhere among the flags.
  if (rules.start_url.empty()) usage("--url is required");
  return rules;
}

// A 32 by 32 icon: a diagonal split of two colours, so a wrong row order or channel order shows.
const std::vector<std::uint8_t>& icon_pixels() {
  // Built on first call and then shared by reference: 32 × 32 pixels of 4 bytes each in RGBA
  // order, 4096 bytes in all.
  static const std::vector<std::uint8_t> pixels = [] {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        // Pixels strictly above the diagonal get red high and blue low, and the rest the reverse,
        // with green fixed and alpha opaque; the diagonal itself belongs to the lower part.
        bool upper = x > y;
        rgba.insert(rgba.end(),
                    {std::uint8_t(upper ? 0xe0 : 0x20), 0x80, std::uint8_t(upper ? 0x20 : 0xe0), 0xff});
      }
    }
    return rgba;
  }();
  return pixels;
}

// Puts command into either the allow list or the deny list, never both, under identifier id.
shell::Permission command_permission(const std::string& id, const std::string& command, bool allow) {
  shell::Permission permission;
  permission.identifier = id;
  (allow ? permission.commands_allow : permission.commands_deny).push_back(command);
  return permission;
}

// Manifests that name a few commands of "core:window" and "opener", as a real configuration does.
shell::AccessControl access_control(const Rules& rules) {
  shell::AccessControl access;
  // Permission ids use dashes where command names use underscores, so open_url yields
  // allow-open-url and deny-open-url, both naming open_url. Each manifest gets an allow and a deny
  // permission per command.
  for (auto [manifest, commands] : {std::pair{"core:window", std::vector<std::string>{"minimize", "close"}},
                                    std::pair{"opener", std::vector<std::string>{"open_url", "open_path"}}}) {
    for (const std::string& command : commands) {
      std::string dashed = command;
      std::replace(dashed.begin(), dashed.end(), '_', '-');
      access.manifests[manifest].permissions["allow-" + dashed] =
          command_permission("allow-" + dashed, command, true);
      access.manifests[manifest].permissions["deny-" + dashed] =
          command_permission("deny-" + dashed, command, false);
    }
  }
  // Only grants come from the command line; nothing here fills denied_commands.
  for (const auto& [manifest, command] : rules.capabilities) {
    access.capabilities.allowed_commands[manifest].push_back(command);
  }
  return access;
}

// site becomes the frontend location, the window list comes from --config-window, and the access
// control comes from the fixed manifests plus the granted commands.
shell::ConfigRecord config_record(const Rules& rules, url::ParsedUrl site) {
  // ParsedUrl has no empty state, so the records that hold one are built whole.
  shell::AppConfig config{.identity = {"Probe", "0.1.0", rules.identifier},
                          .app = {rules.config_windows, false, std::nullopt, std::nullopt},
                          .build = {.frontend_location = std::move(site), .dev_url = std::nullopt},
                          .bundle = {},
                          .plugins = {}};
  shell::PackageInfo package{"Probe", {0, 1, 0, {}, {}}, "", "a probe of the shell", "shell-probe"};
  // The window icon is the 32 by 32 test pattern with its width and height; no app icon is set.
  return shell::ConfigRecord{.config = std::move(config),
                             .package = std::move(package),
                             .app_icon = std::nullopt,
                             .window_icon = {icon_pixels(), 32, 32},
                             .access = access_control(rules),
                             .assets = {},
                             .plugin_page_scripts = std::nullopt};
}

// A requested download reports its URL and destination; a finished one reports its URL, its
// success, and a path or null.
JsonLine download_line(const shell::DownloadEvent& event) {
  if (const auto* requested = std::get_if<shell::DownloadRequested>(&event)) {
    return JsonLine("download_requested")
        .text("url", url::url_text(requested->url))
        .text("destination", requested->destination.string());
  }
  // Any event that is not DownloadRequested is read as DownloadFinished; std::get throws
  // bad_variant_access if it holds neither.
  const auto& finished = std::get<shell::DownloadFinished>(event);
  JsonLine line("download_finished");
  line.text("url", url::url_text(finished.url)).flag("success", finished.success);
  return finished.path ? line.text("path", finished.path->string()) : line.null("path");
}

bool on_download(const Rules& rules, const shell::WebViewRef& web_view, shell::DownloadEvent& event) {
  // The line is built before the destination is rewritten, so it prints the destination the shell
  // proposed, not the one from --download-to.
  JsonLine line = download_line(event);
  line.text("label", web_view.label);
  if (auto* requested = std::get_if<shell::DownloadRequested>(&event); requested && rules.download_to) {
    requested->destination = *rules.download_to;
  }
  // A finished download is always answered true; only requests follow --download.
  bool answer = std::holds_alternative<shell::DownloadFinished>(event) || rules.download;
  line.flag("answer", answer).print();
  return answer;
}

bool on_navigation(const Rules& rules, const shell::ShellHandle& handle, const url::ParsedUrl& target) {
  std::string_view text = url::url_text(target);
  // Open rules are checked first, so a URL matching both an open rule and a deny rule goes to the
  // opener and prints no navigation line. An opened line follows when the opener's callback runs.
  if (contains_any(text, rules.open_navigation)) {
    // The lambda keeps its own std::string copy of the URL, because text only views target.
    shell::system_open(shell::shell_lookup_state<shell::OpenerState>(handle), text,
                       [url = std::string(text)](tl::expected<void, shell::OpenError> opened) {
                         JsonLine line("opened");
                         line.text("url", url);
                         (opened ? line.null("error") : line.text("error", opened.error().text)).print();
                       });
    return false;
  }
  bool answer = !contains_any(text, rules.deny_navigation);
  JsonLine("navigation").text("url", text).flag("answer", answer).print();
  return answer;
}

// This hook is separate from the window's: it answers false only for plugin_deny matches and
// prints a plugin_navigation line. It holds rules by reference, which stays valid because main's
// rules is static.
shell::Plugin probe_plugin(const Rules& rules) {
  shell::Plugin plugin;
  plugin.name = "probe";
  plugin.on_navigation = [&rules](const url::ParsedUrl& target) {
    bool answer = !contains_any(url::url_text(target), rules.plugin_deny);
    JsonLine("plugin_navigation").text("url", url::url_text(target)).flag("answer", answer).print();
    return answer;
  };
  return plugin;
}

// Runs as the setup hook, and any error is handed back to the shell as text. --setup-error returns
// before anything is created, letting tests see how a failing setup is treated.
tl::expected<void, std::string> setup(const Rules& rules, shell::App& app) {
  if (rules.setup_error) {
    return tl::unexpected(*rules.setup_error);
  }
  // A parse failure is reported by its error's name.
  auto start = url::parse_absolute_url(rules.start_url);
  if (!start) {
    return tl::unexpected("--url is no absolute URL: " + std::string(start.error().name));
  }
  // The navigation hook captures this clone by value so it can look up the opener's state whenever
  // a navigation arrives.
  shell::ShellHandle handle = shell::shell_clone_handle(app.handle());
  shell::WebWindowOptions options{
      .label = "main",
      .url = *start,
      .title = "Shell probe",
      .content_size = {800, 600},
      .min_content_size = shell::LogicalSize{400, 300},
      .start_scripts = rules.start_scripts,
      .on_navigation =
          [&rules, handle](const url::ParsedUrl& target) { return on_navigation(rules, handle, target); },
      .on_new_window =
          [&rules](url::ParsedUrl target, shell::WindowFeatures) {
            JsonLine("new_window")
                .text("url", url::url_text(target))
                .text("answer", answer_text(rules.new_window))
                .print();
            return rules.new_window;
          },
      .on_download = [&rules](const shell::WebViewRef& web_view,
                              shell::DownloadEvent& event) { return on_download(rules, web_view, event); }};
  // On failure no window line is printed, and the error's text becomes the setup error.
  auto window = shell::create_web_window(app, std::move(options));
  if (!window) {
    return tl::unexpected(window.error().text);
  }
  JsonLine("window").text("label", window->label()).print();
  return {};
}

// One command per line, run on this (non-main) thread: the window is looked up here and the
// operation posted from here.
void serve_commands(shell::ShellHandle handle) {
  // Reads until standard input ends. Each line splits into verb, label and the rest of the line,
  // so scripts and URLs may contain spaces: "run main document.title = 1" gives verb run, label
  // main and rest "document.title = 1".
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string verb, label, rest;
    words >> verb >> label;
    std::getline(words >> std::ws, rest);
    // The lookup runs for every verb: find reports whether it succeeded, and any other verb on a
    // missing label prints no_window instead of posting.
    std::optional<shell::WebWindow> window = shell::find_web_window(handle, label);
    if (verb == "find") {
      JsonLine("find").text("label", label).flag("found", window.has_value()).print();
      continue;
    }
    if (!window) {
      JsonLine("no_window").text("label", label).print();
      continue;
    }
    // Starts as the unknown-command error, so a verb that matches no branch is reported through
    // the same posted line.
    tl::expected<void, shell::ShellError> posted =
        tl::unexpected(shell::ShellError{"unknown command " + verb});
    if (verb == "run")
      posted = shell::web_window_run_script(*window, rest);
    else if (verb == "restore")
      posted = shell::web_window_restore(*window);
    else if (verb == "focus")
      posted = shell::web_window_give_focus(*window);
    else if (verb == "load") {
      // A URL that does not parse is reported as the posting error and never reaches the window.
      auto target = url::parse_absolute_url(rest);
      posted = target ? shell::web_window_load_page(*window, *target)
                      : tl::unexpected(shell::ShellError{"not a URL: " + rest});
    }
    // error is null when the operation was posted, else it carries the error's text.
    JsonLine line("posted");
    line.text("command", verb);
    (posted ? line.null("error") : line.text("error", posted.error().text)).print();
  }
}

// The return after the switch covers values outside the three enumerators.
const char* run_event_text(shell::RunEvent event) {
  switch (event) {
    case shell::RunEvent::ready:
      return "ready";
    case shell::RunEvent::exit_requested:
      return "exit_requested";
    case shell::RunEvent::exit:
      return "exit";
  }
  return "?";
}

}  // namespace

// Builds the shell with the system opener plugin and the probe plugin and sets the setup hook. It
// then gives the main thread to shell_run while a detached thread reads commands.
int main(int argc, char** argv) {
  // Static because the setup lambda uses rules without a capture, and the hooks and plugin hold
  // references to it for as long as the app runs.
  static const Rules rules = parse_rules(argc, argv);
  // POMELARK_PROBE_SITE is a string literal from the build; joined with "/", it must parse as an
  // absolute URL.
  auto site = url::parse_absolute_url(POMELARK_PROBE_SITE "/");
  if (!site) usage("the build's site is no URL");

  shell::Builder builder = shell::shell_new_builder();
  shell::shell_add_plugin(builder, shell::system_opener_plugin());
  shell::shell_add_plugin(builder, probe_plugin(rules));
  shell::shell_set_setup_hook(builder, [](shell::App& app) { return setup(rules, app); });
  auto app = shell::shell_build(std::move(builder), config_record(rules, *site));
  if (!app) {
    std::fprintf(stderr, "shell_probe: %s\n", app.error().diagnostic().c_str());
    return 3;
  }
  // The reader thread gets its own handle clone and is detached, so it is never joined.
  std::thread(serve_commands, shell::shell_clone_handle(app->handle())).detach();
  // Every run event becomes one run line.
  shell::shell_run(std::move(*app), [](shell::RunEvent event) {
    JsonLine("run").text("kind", run_event_text(event)).print();
  });
}
