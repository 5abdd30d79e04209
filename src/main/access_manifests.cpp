// The access-control manifests: what a capability could grant to pages, per plugin. The record's
// capability set is empty, so none of it is granted; the shell refuses every command.
#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "platform/shell/shell.hpp"
#include "src/main/config_record.hpp"

namespace pomelark {
namespace {

using Names = std::span<const std::string_view>;

// The command that reports the shell's own version: the shell's name in lower case, then "_version".
std::string shell_version_command() {
  // The name is copied into a string of our own before its case is changed. Each char is passed to
  // std::tolower as an unsigned char, because a negative char value other than EOF is undefined
  // behaviour for std::tolower.
  std::string name(shell::SHELL_NAME);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // For a shell name such as "Abc" this gives "abc_version". build_manifests adds it to the app
  // commands, and make_manifest turns the APP_DEFAULT marker into its allow id, here
  // "allow-abc-version".
  return name + "_version";
}

// make_manifest compares each default member with this value and writes "allow-" plus
// shell_version_command(), dashed, in its place. The command is only known at run time, so it
// cannot sit in a constexpr array. None of the listed permission ids begins with the \x01 byte, so
// no real member can equal it.
constexpr std::string_view SHELL_VERSION = "\x01shell-version";  // stands for shell_version_command()

// Each command list gives one allow and one deny permission per entry in make_manifest. The
// declared size must equal the number of names: a shorter list still compiles and leaves empty
// views, which would become the bare ids "allow-" and "deny-".
constexpr std::array<std::string_view, 15> APP_COMMANDS = {"app_hide",
                                                           "app_show",
                                                           "bundle_type",
                                                           "default_window_icon",
                                                           "exit",
                                                           "fetch_data_store_identifiers",
                                                           "identifier",
                                                           "name",
                                                           "register_listener",
                                                           "remove_data_store",
                                                           "remove_listener",
                                                           "set_app_theme",
                                                           "set_dock_visibility",
                                                           "supports_multiple_windows",
                                                           "version"};
// These are permission ids, not commands, and the default set keeps them in this order. The marker
// is the only entry that is not used as written. Queries such as version, name, identifier and
// bundle type, plus listener registration, are here. Commands such as exit, app_hide, app_show or
// remove_data_store have their own allow ids but are not in this set.
constexpr std::array<std::string_view, 8> APP_DEFAULT = {
    "allow-version",         "allow-name",
    SHELL_VERSION,           "allow-identifier",
    "allow-bundle-type",     "allow-register-listener",
    "allow-remove-listener", "allow-supports-multiple-windows"};

// EVENT_DEFAULT below names the allow id of every one of these four commands.
constexpr std::array<std::string_view, 4> EVENT_COMMANDS = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::array<std::string_view, 4> EVENT_DEFAULT = {"allow-listen", "allow-unlisten", "allow-emit",
                                                           "allow-emit-to"};

// Each of the five image commands has its allow id in IMAGE_DEFAULT, in a different order.
constexpr std::array<std::string_view, 5> IMAGE_COMMANDS = {"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::array<std::string_view, 5> IMAGE_DEFAULT = {"allow-new", "allow-from-bytes", "allow-from-path",
                                                           "allow-rgba", "allow-size"};

// "new" also appears in the image and tray lists. It cannot clash, because each list goes into its
// own manifest under its own key.
constexpr std::array<std::string_view, 22> MENU_COMMANDS = {"append",
                                                            "create_default",
                                                            "get",
                                                            "insert",
                                                            "is_checked",
                                                            "is_enabled",
                                                            "items",
                                                            "new",
                                                            "popup",
                                                            "prepend",
                                                            "remove",
                                                            "remove_at",
                                                            "set_accelerator",
                                                            "set_as_app_menu",
                                                            "set_as_help_menu_for_nsapp",
                                                            "set_as_window_menu",
                                                            "set_as_windows_menu_for_nsapp",
                                                            "set_checked",
                                                            "set_enabled",
                                                            "set_icon",
                                                            "set_text",
                                                            "text"};
// Every one of the 22 menu commands has its allow id here, listed in another order. The two
// "nsapp" entries come from command names that contain "_nsapp" and are dashed like the rest.
constexpr std::array<std::string_view, 22> MENU_DEFAULT = {"allow-new",
                                                           "allow-append",
                                                           "allow-prepend",
                                                           "allow-insert",
                                                           "allow-remove",
                                                           "allow-remove-at",
                                                           "allow-items",
                                                           "allow-get",
                                                           "allow-popup",
                                                           "allow-create-default",
                                                           "allow-set-as-app-menu",
                                                           "allow-set-as-window-menu",
                                                           "allow-text",
                                                           "allow-set-text",
                                                           "allow-is-enabled",
                                                           "allow-set-enabled",
                                                           "allow-set-accelerator",
                                                           "allow-set-as-windows-menu-for-nsapp",
                                                           "allow-set-as-help-menu-for-nsapp",
                                                           "allow-is-checked",
                                                           "allow-set-checked",
                                                           "allow-set-icon"};

// PATH_DEFAULT names the allow id of all eight path commands.
constexpr std::array<std::string_view, 8> PATH_COMMANDS = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"};
constexpr std::array<std::string_view, 8> PATH_DEFAULT = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute"};

// The only resources command, and its allow id as the whole default set.
constexpr std::array<std::string_view, 1> RESOURCES_COMMANDS = {"close"};
constexpr std::array<std::string_view, 1> RESOURCES_DEFAULT = {"allow-close"};

// TRAY_DEFAULT below lists the allow id of each of these 12 tray commands.
constexpr std::array<std::string_view, 12> TRAY_COMMANDS = {"get_by_id",
                                                            "new",
                                                            "remove_by_id",
                                                            "set_icon",
                                                            "set_icon_as_template",
                                                            "set_icon_with_as_template",
                                                            "set_menu",
                                                            "set_show_menu_on_left_click",
                                                            "set_temp_dir_path",
                                                            "set_title",
                                                            "set_tooltip",
                                                            "set_visible"};
constexpr std::array<std::string_view, 12> TRAY_DEFAULT = {"allow-new",
                                                           "allow-get-by-id",
                                                           "allow-remove-by-id",
                                                           "allow-set-icon",
                                                           "allow-set-menu",
                                                           "allow-set-tooltip",
                                                           "allow-set-title",
                                                           "allow-set-visible",
                                                           "allow-set-temp-dir-path",
                                                           "allow-set-icon-as-template",
                                                           "allow-set-icon-with-as-template",
                                                           "allow-set-show-menu-on-left-click"};

// Only four of these 18 webview commands have their allow id in WEBVIEW_DEFAULT: listing all
// webviews, reading a webview's position and size, and the internal devtools toggle. Creating,
// closing, resizing or reparenting a webview is in no default set.
constexpr std::array<std::string_view, 18> WEBVIEW_COMMANDS = {"clear_all_browsing_data",
                                                               "create_webview",
                                                               "create_webview_window",
                                                               "get_all_webviews",
                                                               "internal_toggle_devtools",
                                                               "print",
                                                               "reparent",
                                                               "set_webview_auto_resize",
                                                               "set_webview_background_color",
                                                               "set_webview_focus",
                                                               "set_webview_position",
                                                               "set_webview_size",
                                                               "set_webview_zoom",
                                                               "webview_close",
                                                               "webview_hide",
                                                               "webview_position",
                                                               "webview_show",
                                                               "webview_size"};
// "allow-internal-toggle-devtools" is the allow id of the "internal_toggle_devtools" command after
// the "_" to "-" rewrite.
constexpr std::array<std::string_view, 4> WEBVIEW_DEFAULT = {"allow-get-all-webviews",
                                                             "allow-webview-position", "allow-webview-size",
                                                             "allow-internal-toggle-devtools"};

// WINDOW_DEFAULT holds 28 of these 79 allow ids. They are mostly queries ("is_*", sizes,
// positions, monitors, title, theme), plus internal_toggle_maximize. No setter, create, close,
// destroy, show or hide is among them.
constexpr std::array<std::string_view, 79> WINDOW_COMMANDS = {"activity_name",
                                                              "available_monitors",
                                                              "center",
                                                              "close",
                                                              "create",
                                                              "current_monitor",
                                                              "cursor_position",
                                                              "destroy",
                                                              "get_all_windows",
                                                              "hide",
                                                              "inner_position",
                                                              "inner_size",
                                                              "internal_toggle_maximize",
                                                              "is_always_on_top",
                                                              "is_closable",
                                                              "is_decorated",
                                                              "is_enabled",
                                                              "is_focused",
                                                              "is_fullscreen",
                                                              "is_maximizable",
                                                              "is_maximized",
                                                              "is_minimizable",
                                                              "is_minimized",
                                                              "is_resizable",
                                                              "is_visible",
                                                              "maximize",
                                                              "minimize",
                                                              "monitor_from_point",
                                                              "outer_position",
                                                              "outer_size",
                                                              "primary_monitor",
                                                              "request_user_attention",
                                                              "scale_factor",
                                                              "scene_identifier",
                                                              "set_always_on_bottom",
                                                              "set_always_on_top",
                                                              "set_background_color",
                                                              "set_badge_count",
                                                              "set_badge_label",
                                                              "set_closable",
                                                              "set_content_protected",
                                                              "set_cursor_grab",
                                                              "set_cursor_icon",
                                                              "set_cursor_position",
                                                              "set_cursor_visible",
                                                              "set_decorations",
                                                              "set_effects",
                                                              "set_enabled",
                                                              "set_focus",
                                                              "set_focusable",
                                                              "set_fullscreen",
                                                              "set_fullscreen_on_monitor",
                                                              "set_icon",
                                                              "set_ignore_cursor_events",
                                                              "set_max_size",
                                                              "set_maximizable",
                                                              "set_min_size",
                                                              "set_minimizable",
                                                              "set_overlay_icon",
                                                              "set_position",
                                                              "set_progress_bar",
                                                              "set_resizable",
                                                              "set_shadow",
                                                              "set_simple_fullscreen",
                                                              "set_size",
                                                              "set_size_constraints",
                                                              "set_skip_taskbar",
                                                              "set_theme",
                                                              "set_title",
                                                              "set_title_bar_style",
                                                              "set_visible_on_all_workspaces",
                                                              "show",
                                                              "start_dragging",
                                                              "start_resize_dragging",
                                                              "theme",
                                                              "title",
                                                              "toggle_maximize",
                                                              "unmaximize",
                                                              "unminimize"};
// Besides the read-only queries, the one default entry that acts on a window is
// "allow-internal-toggle-maximize". "allow-toggle-maximize" and "allow-maximize" are not here.
constexpr std::array<std::string_view, 28> WINDOW_DEFAULT = {
    "allow-get-all-windows",    "allow-scale-factor",
    "allow-inner-position",     "allow-outer-position",
    "allow-inner-size",         "allow-outer-size",
    "allow-is-fullscreen",      "allow-is-minimized",
    "allow-is-maximized",       "allow-is-focused",
    "allow-is-decorated",       "allow-is-resizable",
    "allow-is-maximizable",     "allow-is-minimizable",
    "allow-is-closable",        "allow-is-visible",
    "allow-is-enabled",         "allow-title",
    "allow-current-monitor",    "allow-primary-monitor",
    "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position",    "allow-theme",
    "allow-is-always-on-top",   "allow-activity-name",
    "allow-scene-identifier",   "allow-internal-toggle-maximize"};

// open_path has no allow id in OPENER_DEFAULT. "allow-default-urls" there matches none of these
// commands; build_manifests adds it by hand with a URL scope.
constexpr std::array<std::string_view, 3> OPENER_COMMANDS = {"open_path", "open_url", "reveal_item_in_dir"};
constexpr std::array<std::string_view, 3> OPENER_DEFAULT = {"allow-open-url", "allow-reveal-item-in-dir",
                                                            "allow-default-urls"};

// Each entry is one of build_manifests' keys followed by ":default", the name make_manifest gives
// every default set. These nine are all the keys except "core" itself and "opener".
constexpr std::array<std::string_view, 9> CORE_DEFAULT = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default"};

// "allow-" or "deny-", then the command with every "_" written as "-".
std::string permission_id(std::string_view prefix, std::string_view command) {
  // The prefix is copied as is. For example, ("deny-", "set_as_app_menu") gives
  // "deny-set-as-app-menu".
  std::string id(prefix);
  // Only "_" is rewritten, so two commands that differ only in "_" against "-" would get the same
  // id. No list here has such a pair.
  for (char c : command) id += c == '_' ? '-' : c;
  return id;
}

// Only the identifier is set. The command lists and scope stay as a default-constructed
// shell::Permission leaves them, and the callers fill what they need.
shell::Permission permission(std::string id) {
  shell::Permission p;
  p.identifier = std::move(id);
  return p;
}

// Builds one plugin's manifest: a default set named "default" that holds default_members in their
// given order, and for each command an allow and a deny permission. With no commands, as for
// "core", the manifest holds only the default set.
shell::Manifest make_manifest(const std::vector<std::string>& commands, Names default_members) {
  shell::Manifest manifest;
  // The set's name is "default", which is how the "core" manifest refers to it as "<key>:default".
  // Its second field is left empty, and its members are filled just below.
  shell::PermissionSet default_set{"default", "", {}};
  for (auto member : default_members) {
    default_set.permissions.emplace_back(
        member == SHELL_VERSION ? permission_id("allow-", shell_version_command()) : std::string(member));
  }
  manifest.default_permission = std::move(default_set);

  // The permissions are collected in a local vector first, so they can be sorted by id before any
  // goes into the manifest.
  std::vector<shell::Permission> permissions;
  for (const auto& command : commands) {
    // Each allow permission allows exactly its one command, and the matching deny below denies
    // exactly that command. For example, "set_icon" gives "allow-set-icon" and "deny-set-icon", so
    // n commands give 2n permissions.
    auto allow = permission(permission_id("allow-", command));
    allow.commands_allow.push_back(command);
    permissions.push_back(std::move(allow));
    auto deny = permission(permission_id("deny-", command));
    deny.commands_deny.push_back(command);
    permissions.push_back(std::move(deny));
  }
  // After sorting by id, all "allow-" ids come before all "deny-" ids, because 'a' sorts before
  // 'd'. The entries go into manifest.permissions in this order.
  std::sort(permissions.begin(), permissions.end(),
            [](const auto& a, const auto& b) { return a.identifier < b.identifier; });
  for (auto& p : permissions) {
    // The key is copied out before p is moved into the value, so the key never depends on reading
    // a string that the move has emptied.
    auto id = p.identifier;
    manifest.permissions.emplace(std::move(id), std::move(p));
  }
  return manifest;
}

// Copies each name into an owned std::string, because make_manifest takes a vector of strings. The
// app list also needs one string that is built at run time.
std::vector<std::string> to_strings(Names names) { return {names.begin(), names.end()}; }

}  // namespace

// One manifest per plugin, keyed by names such as "core:window". Each call builds the whole map
// anew from the constants above.
std::map<std::string, shell::Manifest> build_manifests() {
  std::map<std::string, shell::Manifest> manifests;
  auto app_commands = to_strings(APP_COMMANDS);
  // This gives 15 listed commands plus the version command, so 16 commands and 32 permissions for
  // "core:app". It matches the id that the APP_DEFAULT marker becomes.
  app_commands.push_back(shell_version_command());

  // "core" has no commands and so no permissions of its own. Its default set only names the
  // default sets of the nine "core:*" manifests below.
  manifests.emplace("core", make_manifest({}, CORE_DEFAULT));
  manifests.emplace("core:app", make_manifest(app_commands, APP_DEFAULT));
  manifests.emplace("core:event", make_manifest(to_strings(EVENT_COMMANDS), EVENT_DEFAULT));
  manifests.emplace("core:image", make_manifest(to_strings(IMAGE_COMMANDS), IMAGE_DEFAULT));
  manifests.emplace("core:menu", make_manifest(to_strings(MENU_COMMANDS), MENU_DEFAULT));
  manifests.emplace("core:path", make_manifest(to_strings(PATH_COMMANDS), PATH_DEFAULT));
  manifests.emplace("core:resources", make_manifest(to_strings(RESOURCES_COMMANDS), RESOURCES_DEFAULT));
  manifests.emplace("core:tray", make_manifest(to_strings(TRAY_COMMANDS), TRAY_DEFAULT));
  manifests.emplace("core:webview", make_manifest(to_strings(WEBVIEW_COMMANDS), WEBVIEW_DEFAULT));
  manifests.emplace("core:window", make_manifest(to_strings(WINDOW_COMMANDS), WINDOW_DEFAULT));

  // The opener manifest is built like the others first, then extended before it goes into the map,
  // because it needs one permission that no command gives.
  auto opener = make_manifest(to_strings(OPENER_COMMANDS), OPENER_DEFAULT);
  // "allow-default-urls" allows and denies no command. It carries only the URL scope below, and
  // OPENER_DEFAULT names it.
  auto urls = permission("allow-default-urls");
  urls.scope_allow = std::vector<shell::ScopeValue>{
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  // This id is not among make_manifest's generated ones, since no opener command is
  // "default_urls". It is added once, after the sorted allow and deny permissions.
  opener.permissions.emplace(urls.identifier, std::move(urls));
  manifests.emplace("opener", std::move(opener));
  // The map holds 11 manifests: "core", the nine "core:*" plugins and "opener".
  return manifests;
}

}  // namespace pomelark
