// The rules that hold the manifests together. Their names, orders and values are checked against
// config_record.golden (config_record_dump.cpp).
#include <gtest/gtest.h>

#include <algorithm>

#include "src/main/config_record.hpp"

namespace pomelark {
namespace {

// Builds the configuration record with no page assets and checks the rules that tie each
// manifest's permissions together. Every permission's identifier equals its key. Apart from
// allow-default-urls, allow- permissions come before deny- ones. Each names exactly one command on
// its own side, spelled with dashes for underscores, and has its opposite twin. Default sets
// outside "core" hold only allow- permissions of their own manifest. The fixture builds a fresh
// record for each test, and `manifests` refers into it.
class AccessManifestsTest : public ::testing::Test {
 protected:
  ConfigRecord record = build_config_record(shell::PageAssets{});
  const std::map<std::string, shell::Manifest>& manifests = record.access.manifests;
};

TEST_F(AccessManifestsTest, EveryPermissionFollowsTheAllowDenyRule) {
  for (const auto& [key, manifest] : manifests) {
    bool seen_deny = false;
    for (const auto& [id, p] : manifest.permissions) {
      SCOPED_TRACE(key + " " + id);
      EXPECT_EQ(p.identifier, id);
      // allow-default-urls skips every check below, including the ordering rule.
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
      // Every command has both of its permissions.
      EXPECT_TRUE(manifest.permissions.contains((allow ? "deny-" : "allow-") + dashed));
    }
  }
}

TEST_F(AccessManifestsTest, DefaultSetsNameAllowPermissionsOfTheirOwnManifest) {
  for (const auto& [key, manifest] : manifests) {
    if (key == "core") continue;
    for (const auto& member : manifest.default_permission->permissions) {
      EXPECT_TRUE(manifest.permissions.contains(member)) << key << " " << member;
      EXPECT_TRUE(member.starts_with("allow-")) << key << " " << member;
    }
  }
  // "core" groups the default sets of the core manifests.
  for (const auto& member : manifests.at("core").default_permission->permissions) {
    ASSERT_TRUE(member.ends_with(":default")) << member;
    // For a member "core:x:default", dropping the 8 bytes of ":default" leaves "core:x", which
    // must name a manifest.
    auto key = member.substr(0, member.size() - std::string(":default").size());
    EXPECT_TRUE(key.starts_with("core:") && manifests.contains(key)) << member;
  }
}

}  // namespace
}  // namespace pomelark
