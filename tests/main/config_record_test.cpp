/*
 * Builds the configuration record and checks what the golden text cannot show. The window icon's
 * pixels are the WINDOW_ICON_PIXELS array itself, given page assets can be found in the record,
 * and a record built on a thread with the configuration thread's name and stack size comes back
 * through its result slot at join.
 */
#include "src/main/config_record.hpp"

#include <gtest/gtest.h>

#include "config/app_config.hpp"

namespace pomelark {
namespace {

class ConfigRecordTest : public ::testing::Test {
 protected:
  ConfigRecord record = build_config_record(shell::PageAssets{});
};

// Every value of the record is checked against config_record.golden (config_record_dump.cpp); these tests
// check what the text cannot show.

TEST_F(ConfigRecordTest, TheWindowIconIsReferredToNotCopied) {
  // Equal addresses show the record points at the array instead of holding a copy.
  EXPECT_EQ(record.window_icon.rgba.data(), WINDOW_ICON_PIXELS);
  EXPECT_EQ(record.window_icon.rgba.size(), sizeof WINDOW_ICON_PIXELS);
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
  // Both the join and the slot's value must succeed before the record can be read.
  auto joined = std::move(*thread).join();
  ASSERT_TRUE(joined);
  ASSERT_TRUE(*joined);
  EXPECT_EQ((**joined).config.identity.product_name, "Pomelark");
  // The thread name is held to exactly 32 bytes.
  EXPECT_EQ(CONFIG_THREAD_NAME.size(), 32u);
}

}  // namespace
}  // namespace pomelark
