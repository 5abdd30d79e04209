/*
 * Builds the shell's configuration record from built-in values: identity, a default app section,
 * the front-end location from SITE plus "/", bundle icons with packaging settings, package info
 * with a parsed semantic version, access manifests, the window icon pixels and the given page
 * assets. The record is made on a thread of its own: config_thread_entry runs the body under
 * catch_stop and stores the outcome in a shared result slot, which the joining side reads. A
 * failed parse calls runtime::stop, so the slot then holds that stop instead of a record.
 */
#include "src/main/config_record.hpp"

#include <string>

#include "config/app_config.hpp"
#include "platform/runtime/stop.hpp"
#include "platform/url/url.hpp"

namespace pomelark {
namespace {

// Present and empty: the package has no authors to name.
constexpr std::string_view AUTHORS = "";

// Copies each packaging constant into the settings the bundle section carries, with string views
// turned into owned strings.
shell::PackagingSettings packaging_settings() {
  using namespace packaging;
  shell::PackagingSettings settings;
  settings.macos_minimum_system_version = std::string(MACOS_MINIMUM_SYSTEM_VERSION);
  settings.macos_hardened_runtime = MACOS_HARDENED_RUNTIME;
  settings.dmg_window_size = {DMG_WINDOW_WIDTH, DMG_WINDOW_HEIGHT};
  settings.dmg_app_position = {DMG_APP_X, DMG_APP_Y};
  settings.dmg_applications_folder_position = {DMG_APPLICATIONS_FOLDER_X, DMG_APPLICATIONS_FOLDER_Y};
  settings.ios_minimum_system_version = std::string(IOS_MINIMUM_SYSTEM_VERSION);
  settings.android_min_sdk_version = ANDROID_MIN_SDK_VERSION;
  settings.rpm_release = std::string(RPM_RELEASE);
  settings.rpm_epoch = RPM_EPOCH;
  return settings;
}

}  // namespace

ConfigRecord build_config_record(const shell::PageAssets& assets) {
  shell::Identity identity{std::string(PRODUCT_NAME), std::string(APP_VERSION), std::string(APP_IDENTIFIER)};
  shell::AppSection app;  // every default: no window, no prototype freezing, nothing else

  // SITE gets a trailing slash before parsing; if the parse fails, this thread stops and the
  // report names the parser's error.
  auto frontend_location = url::parse_absolute_url(std::string(SITE) + "/");
  if (!frontend_location) {
    runtime::stop("the front-end location (SITE followed by \"/\") is an absolute URL: " +
                  std::string(frontend_location.error().name));
  }

  shell::BundleSection bundle{{BUNDLE_ICON_PATHS.begin(), BUNDLE_ICON_PATHS.end()}, packaging_settings()};
  shell::AppConfig config{std::move(identity),
                          std::move(app),
                          shell::BuildSection{std::move(*frontend_location), std::nullopt},
                          std::move(bundle),
                          {}};  // no plugin receives configuration

  // The record owns its assets, so it takes a copy while the caller keeps its reference.
  shell::PageAssets page_assets = assets;

  auto version = shell::parse_semantic_version(APP_VERSION);
  if (!version) runtime::stop("APP_VERSION is a semantic version: " + version.error().diagnostic());
  shell::PackageInfo package{std::string(PRODUCT_NAME), std::move(*version), AUTHORS, APP_DESCRIPTION,
                             PACKAGE_NAME};

  shell::AccessControl access;
  access.manifests = build_manifests();
  // access.capabilities stays empty: no page may call any command.

  return ConfigRecord{
      .config = std::move(config),
      .package = std::move(package),
      .app_icon = std::nullopt,
      .window_icon = {std::span(WINDOW_ICON_PIXELS), WINDOW_ICON_WIDTH, WINDOW_ICON_HEIGHT},
      .access = std::move(access),
      .assets = std::move(page_assets),
      .plugin_page_scripts = std::nullopt,
  };
}

ConfigRecord config_thread_body(shell::PageAssets assets) { return build_config_record(assets); }

void config_thread_entry(shell::PageAssets assets, std::shared_ptr<runtime::ResultSlot<ConfigRecord>> slot) {
  // catch_stop turns a stop inside the body into a value, so the slot receives either the record
  // or that stop.
  slot->store(runtime::catch_stop([&] { return config_thread_body(std::move(assets)); }));
  // Our share of the slot goes with `slot`; the join handle holds the other.
}

}  // namespace pomelark
