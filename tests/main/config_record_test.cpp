#include "src/main/config_record.hpp"

#include <gtest/gtest.h>

#include <set>

#include "config/app_config.hpp"
#include "platform/url/url.hpp"

namespace pomelark {
namespace {

class ConfigRecordTest : public ::testing::Test {
 protected:
  ConfigRecord record = build_config_record(shell::PageAssets{});
};

TEST_F(ConfigRecordTest, FrontendLocationIsTheSiteWithOneSlash) {
  EXPECT_EQ(url::url_text(record.config.build.frontend_location), std::string(SITE) + "/");
  EXPECT_EQ(url::path_of(record.config.build.frontend_location), "/");
  EXPECT_FALSE(record.config.build.dev_url);
}

TEST_F(ConfigRecordTest, IdentityAndPackage) {
  EXPECT_EQ(record.config.identity.product_name, "Pomelark");
  EXPECT_EQ(record.config.identity.version, "0.1.0");
  EXPECT_EQ(record.config.identity.identifier, "com.pomelark.desktop");
  EXPECT_EQ(record.package.name, "Pomelark");
  EXPECT_EQ(record.package.version, (shell::SemanticVersion{0, 1, 0, {}, {}}));
  EXPECT_EQ(record.package.version.text(), "0.1.0");
  EXPECT_EQ(record.package.package_name, "pomelark-desktop");
  // Present and empty, not absent: a view into the program's storage.
  EXPECT_NE(record.package.authors.data(), nullptr);
  EXPECT_EQ(record.package.authors.size(), 0u);
}

TEST_F(ConfigRecordTest, DescriptionEndsWithTheSitesHost) {
  auto site = url::parse_absolute_url(SITE);
  ASSERT_TRUE(site);
  EXPECT_EQ(record.package.description,
            "Pomelark for macOS and Windows: a window on " + std::string(site->host()));
}

TEST_F(ConfigRecordTest, IconsAndWindows) {
  EXPECT_EQ(record.config.bundle.icon_paths,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(record.window_icon.width, 32u);
  EXPECT_EQ(record.window_icon.height, 32u);
  EXPECT_EQ(record.window_icon.rgba.size(), 4096u);
  // Referred to where the program stores it, not copied.
  EXPECT_EQ(record.window_icon.rgba.data(), WINDOW_ICON_PIXELS);
  // The icon is drawn on a transparent ground: its corner is clear, its middle opaque.
  EXPECT_EQ(record.window_icon.rgba[3], 0);
  EXPECT_EQ(record.window_icon.rgba[(18 * 32 + 16) * 4 + 3], 255);
  EXPECT_FALSE(record.app_icon);
  EXPECT_TRUE(record.config.app.windows.empty());
  EXPECT_FALSE(record.config.app.freeze_prototype);
  EXPECT_TRUE(record.config.plugins.empty());
  EXPECT_TRUE(record.assets.files.empty());
  EXPECT_FALSE(record.plugin_page_scripts);
}

TEST_F(ConfigRecordTest, PackagingSettingsAreKeptAsData) {
  const auto& p = record.config.bundle.packaging;
  EXPECT_EQ(p.macos_minimum_system_version, "10.13");
  EXPECT_TRUE(p.macos_hardened_runtime);
  EXPECT_EQ(p.dmg_window_size.width, 660u);
  EXPECT_EQ(p.dmg_window_size.height, 400u);
  EXPECT_EQ(p.dmg_app_position.x, 180);
  EXPECT_EQ(p.dmg_applications_folder_position.x, 480);
  EXPECT_EQ(p.dmg_applications_folder_position.y, 170);
  EXPECT_FALSE(p.dmg_background);
  EXPECT_FALSE(p.dmg_window_position);
  EXPECT_EQ(p.ios_minimum_system_version, "15.0");
  EXPECT_EQ(p.android_min_sdk_version, 24u);
  EXPECT_FALSE(p.android_version_code);
  EXPECT_EQ(p.rpm_release, "1");
  EXPECT_EQ(p.rpm_epoch, 0u);
}

TEST_F(ConfigRecordTest, ThePageAssetsGivenAreCopiedIn) {
  shell::PageAssets assets;
  assets.files["index.html"] = {'h', 'i'};
  auto with_assets = build_config_record(assets);
  ASSERT_NE(with_assets.assets.find("index.html"), nullptr);
  EXPECT_EQ(with_assets.assets.find("missing.html"), nullptr);
}

TEST(ConfigThread, TheRecordReachesTheJoin) {
  auto thread = runtime::start_thread_with_slot<ConfigRecord>(
      runtime::ThreadOptions{std::string(CONFIG_THREAD_NAME), CONFIG_THREAD_STACK_SIZE},
      [](std::shared_ptr<runtime::ResultSlot<ConfigRecord>> slot) {
        config_thread_entry(shell::PageAssets{}, std::move(slot));
      });
  ASSERT_TRUE(thread);
  auto joined = std::move(*thread).join();
  ASSERT_TRUE(joined);
  ASSERT_TRUE(*joined);
  EXPECT_EQ((**joined).config.identity.product_name, "Pomelark");
  EXPECT_EQ(CONFIG_THREAD_NAME.size(), 32u);
}

}  // namespace
}  // namespace pomelark
