#include <gtest/gtest.h>

#include "src/main/config_record.hpp"

namespace pomelark {
namespace {

struct ManifestCounts {
  std::string key;
  std::size_t permissions;
  std::size_t default_members;
};

class AccessManifestsTest : public ::testing::Test {
 protected:
  ConfigRecord record = build_config_record(shell::PageAssets{});
  const std::map<std::string, shell::Manifest>& manifests = record.access.manifests;
};

TEST_F(AccessManifestsTest, ElevenManifestsInOrderWithTheirCounts) {
  const std::vector<ManifestCounts> expected = {
      {"core", 0, 9},          {"core:app", 32, 8},      {"core:event", 8, 4},     {"core:image", 10, 5},
      {"core:menu", 44, 22},   {"core:path", 16, 8},     {"core:resources", 2, 1}, {"core:tray", 24, 12},
      {"core:webview", 36, 4}, {"core:window", 158, 28}, {"opener", 7, 3}};
  ASSERT_EQ(manifests.size(), expected.size());
  std::size_t total = 0;
  auto it = manifests.begin();
  for (const auto& e : expected) {
    SCOPED_TRACE(e.key);
    EXPECT_EQ(it->first, e.key);
    EXPECT_EQ(it->second.permissions.size(), e.permissions);
    ASSERT_TRUE(it->second.default_permission);
    EXPECT_EQ(it->second.default_permission->identifier, "default");
    EXPECT_EQ(it->second.default_permission->description, "");
    EXPECT_EQ(it->second.default_permission->permissions.size(), e.default_members);
    EXPECT_FALSE(it->second.global_scope_schema);
    EXPECT_TRUE(it->second.permission_sets.empty());
    total += it->second.permissions.size();
    ++it;
  }
  EXPECT_EQ(total, 337u);
  EXPECT_TRUE(record.access.capabilities.empty());
}

TEST_F(AccessManifestsTest, EveryPermissionFollowsTheAllowDenyRule) {
  for (const auto& [key, manifest] : manifests) {
    bool seen_deny = false;
    for (const auto& [id, p] : manifest.permissions) {
      SCOPED_TRACE(key + " " + id);
      EXPECT_EQ(p.identifier, id);
      EXPECT_FALSE(p.version);
      EXPECT_FALSE(p.description);
      EXPECT_FALSE(p.scope_deny);
      EXPECT_FALSE(p.platforms);
      if (id == "allow-default-urls") continue;
      bool allow = id.starts_with("allow-");
      EXPECT_FALSE(allow && seen_deny) << "allow- after deny-";
      seen_deny = seen_deny || !allow;
      const auto& named = allow ? p.commands_allow : p.commands_deny;
      const auto& other = allow ? p.commands_deny : p.commands_allow;
      ASSERT_EQ(named.size(), 1u);
      EXPECT_TRUE(other.empty());
      std::string dashed = named[0];
      std::replace(dashed.begin(), dashed.end(), '_', '-');
      EXPECT_EQ(id, (allow ? "allow-" : "deny-") + dashed);
      EXPECT_FALSE(p.scope_allow);
    }
  }
}

TEST_F(AccessManifestsTest, DefaultSetsNameTheirOwnPermissionsInStoredOrder) {
  for (const auto& [key, manifest] : manifests) {
    if (key == "core") continue;
    for (const auto& member : manifest.default_permission->permissions) {
      EXPECT_TRUE(manifest.permissions.contains(member)) << key << " " << member;
      EXPECT_FALSE(member.starts_with("deny-")) << key << " " << member;
    }
  }
  EXPECT_EQ(manifests.at("core:app").default_permission->permissions,
            (std::vector<std::string>{"allow-version", "allow-name", "allow-rind-version", "allow-identifier",
                                      "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                                      "allow-supports-multiple-windows"}));
  EXPECT_EQ(manifests.at("opener").default_permission->permissions,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
}

TEST_F(AccessManifestsTest, CoreNamesTheNineCoreDefaultSets) {
  const auto& members = manifests.at("core").default_permission->permissions;
  EXPECT_EQ(members,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  for (const auto& member : members) {
    auto key = member.substr(0, member.size() - std::string(":default").size());
    EXPECT_TRUE(manifests.contains(key)) << member;
  }
}

TEST_F(AccessManifestsTest, ShellVersionCommandAndOpenerScope) {
  const auto& app = manifests.at("core:app").permissions;
  ASSERT_TRUE(app.contains("deny-rind-version"));
  EXPECT_EQ(app.at("allow-rind-version").commands_allow, std::vector<std::string>{"rind_version"});

  const auto& urls = manifests.at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.commands_allow.empty());
  EXPECT_TRUE(urls.commands_deny.empty());
  ASSERT_TRUE(urls.scope_allow);
  std::vector<std::string> values;
  for (const auto& v : *urls.scope_allow) {
    ASSERT_EQ(v.size(), 1u);
    values.push_back(v.at("url"));
  }
  EXPECT_EQ(values, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  // The two menu commands of the macOS application object are different commands, both plain.
  const auto& menu = manifests.at("core:menu").permissions;
  EXPECT_TRUE(menu.contains("allow-set-as-window-menu"));
  EXPECT_TRUE(menu.contains("allow-set-as-windows-menu-for-nsapp"));
}

}  // namespace
}  // namespace pomelark
