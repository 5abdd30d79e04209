// The record the application is built from: identity, site address, icons, access control.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/semantic_version.hpp"
#include "platform/url/url.hpp"

namespace pomelark::shell {

// --- The application configuration, in five sections ---------------------------------------

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;  // also the GTK application id
};

// A window the shell creates by itself at start. The program lists none.
struct WindowConfig {
  std::string label;
  std::string url;
  bool create = true;
};

// Every optional setting absent and every flag off unless set.
struct AppSection {
  std::vector<WindowConfig> windows;
  bool freeze_prototype = false;
  std::optional<std::string> content_security_policy;
  std::optional<std::string> tray_icon;
};

struct BuildSection {
  url::ParsedUrl frontend_location;
  std::optional<std::string> dev_url;
};

struct Size2 {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct Point2 {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

// How the application is packaged. Nothing reads these while the program runs; on Linux they are
// kept as data only (there is no disk image or code signing here).
struct PackagingSettings {
  std::string macos_minimum_system_version;
  bool macos_hardened_runtime = false;
  Size2 dmg_window_size;
  Point2 dmg_app_position;
  Point2 dmg_applications_folder_position;
  std::optional<std::string> dmg_background;
  std::optional<Point2> dmg_window_position;
  std::string ios_minimum_system_version;
  std::uint32_t android_min_sdk_version = 0;
  std::optional<std::uint32_t> android_version_code;
  std::string rpm_release;
  std::uint32_t rpm_epoch = 0;
};

struct BundleSection {
  std::vector<std::string> icon_paths;
  PackagingSettings packaging;
};

struct AppConfig {
  Identity identity;
  AppSection app;
  BuildSection build;
  BundleSection bundle;
  std::map<std::string, std::string> plugins;  // plugin name -> its configuration (JSON text)
};

// --- Package information --------------------------------------------------------------------

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string_view authors;       // refers to program storage
  std::string_view description;   // refers to program storage
  std::string_view package_name;  // refers to program storage
};

// 32-bit RGBA pixels, rows from the top.
struct Image {
  std::span<const std::uint8_t> rgba;  // refers to program storage
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// --- Access control -------------------------------------------------------------------------

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // in stored order
};

// One value of a permission's scope: an object of named texts, e.g. {"url": "https://*"}.
using ScopeValue = std::map<std::string, std::string>;

struct Permission {
  std::optional<std::uint64_t> version;
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  std::optional<std::vector<ScopeValue>> scope_allow;
  std::optional<std::vector<ScopeValue>> scope_deny;
  std::optional<std::vector<std::string>> platforms;  // none: every platform
};

struct Manifest {
  std::optional<PermissionSet> default_permission;
  std::optional<std::string> global_scope_schema;
  std::map<std::string, Permission> permissions;  // byte order of identifiers
  std::map<std::string, PermissionSet> permission_sets;
};

// What the capabilities of the application grant, resolved. Empty: no page may call any command.
struct ResolvedCapabilities {
  std::map<std::string, std::vector<std::string>> allowed_commands;  // plugin -> commands
  std::map<std::string, std::vector<std::string>> denied_commands;
  std::map<std::string, std::vector<ScopeValue>> command_scopes;
  std::map<std::string, std::vector<ScopeValue>> global_scopes;

  bool empty() const {
    return allowed_commands.empty() && denied_commands.empty() && command_scopes.empty() &&
           global_scopes.empty();
  }
};

struct AccessControl {
  std::map<std::string, Manifest> manifests;  // byte order of keys: "core" < "core:app" < ...
  ResolvedCapabilities capabilities;
};

// --- Built-in page files --------------------------------------------------------------------

struct PageAssets {
  std::map<std::string, std::vector<std::uint8_t>> files;

  const std::vector<std::uint8_t>* find(std::string_view path) const {
    auto it = files.find(std::string(path));
    return it == files.end() ? nullptr : &it->second;
  }
};

// --- The record -----------------------------------------------------------------------------

struct ConfigRecord {
  AppConfig config;
  PackageInfo package;
  std::optional<Image> app_icon;
  Image window_icon;
  AccessControl access;
  PageAssets assets;
  std::optional<std::vector<std::string>> plugin_page_scripts;
};

}  // namespace pomelark::shell
