// The page-to-host channel's access check: which command a page's call names, and whether it may run.
#include "platform/shell/access_check.hpp"

#include <gtest/gtest.h>

namespace pomelark::shell {
namespace {

// expected is the (manifest, command) pair command_ref must return, or nullopt when the call must
// be rejected.
struct RefCase {
  const char* name;
  const char* call;
  std::optional<std::pair<std::string, std::string>> expected;
};
// Test names and failure messages show the case by its name.
void PrintTo(const RefCase& c, std::ostream* out) { *out << c.name; }

class CommandRefTest : public testing::TestWithParam<RefCase> {};

// ASSERT rather than EXPECT, so the fields are read only when both sides agree that a ref exists.
TEST_P(CommandRefTest, NamesManifestAndCommand) {
  const RefCase& c = GetParam();
  std::optional<CommandRef> ref = command_ref(c.call);
  ASSERT_EQ(ref.has_value(), c.expected.has_value());
  if (ref) {
    EXPECT_EQ(ref->manifest, c.expected->first);
    EXPECT_EQ(ref->command, c.expected->second);
  }
}

// Built-in plugins such as window and resources get a "core:" prefix, while other plugins keep
// their own name. A "core:" the page writes itself gives the same ref, not a doubled prefix. A
// missing "plugin:" prefix, bar, plugin name or command gives no ref.
INSTANTIATE_TEST_SUITE_P(
    Calls, CommandRefTest,
    testing::Values(
        RefCase{"core_plugin_gets_core_prefix", "plugin:window|minimize", {{"core:window", "minimize"}}},
        RefCase{"every_core_plugin", "plugin:resources|close", {{"core:resources", "close"}}},
        RefCase{"other_plugin_keeps_its_name", "plugin:opener|open_url", {{"opener", "open_url"}}},
        RefCase{"core_prefix_is_not_taken_from_the_page",
                "plugin:core:window|minimize",
                {{"core:window", "minimize"}}},
        RefCase{"no_plugin_prefix", "window|minimize", std::nullopt},
        RefCase{"no_bar", "plugin:window", std::nullopt},
        RefCase{"empty_plugin", "plugin:|minimize", std::nullopt},
        RefCase{"empty_command", "plugin:window|", std::nullopt},
        RefCase{"bare_command", "open_url", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A manifest that names `command` with the usual allow-/deny- pair, like the configuration's.
Manifest manifest_naming(const std::string& command) {
  // For example, command "minimize" gives "allow-minimize", which allows it, and "deny-minimize",
  // which denies it, each keyed by its own identifier.
  Manifest manifest;
  Permission allow;
  allow.identifier = "allow-" + command;
  allow.commands_allow = {command};
  Permission deny;
  deny.identifier = "deny-" + command;
  deny.commands_deny = {command};
  manifest.permissions = {{allow.identifier, allow}, {deny.identifier, deny}};
  return manifest;
}

// allowed and denied map manifest names to the commands they grant or refuse; they fill only the
// capabilities, while the manifests are fixed in the test body.
struct DecideCase {
  const char* name;
  std::map<std::string, std::vector<std::string>> allowed;
  std::map<std::string, std::vector<std::string>> denied;
  CommandRef ref;
  CommandVerdict expected;
};
// Test names and failure messages show the case by its name.
void PrintTo(const DecideCase& c, std::ostream* out) { *out << c.name; }

class DecideCommandTest : public testing::TestWithParam<DecideCase> {};

TEST_P(DecideCommandTest, Verdict) {
  const DecideCase& c = GetParam();
  AccessControl access;
  // Only core:window naming minimize and opener naming open_url are known, so any other manifest
  // or command is expected to come out as unknown_command whatever the capabilities hold.
  access.manifests = {{"core:window", manifest_naming("minimize")}, {"opener", manifest_naming("open_url")}};
  access.capabilities.allowed_commands = c.allowed;
  access.capabilities.denied_commands = c.denied;
  EXPECT_EQ(decide_command(access, c.ref), c.expected);
}

// The order of checks these cases pin down: an unknown manifest, or a command its manifest does
// not name, gives unknown_command even when granted. A named command needs a grant under that same
// manifest, since a grant under opener does not cover core:window. A denial under the manifest
// wins over a grant.
INSTANTIATE_TEST_SUITE_P(Capabilities, DecideCommandTest,
                         testing::Values(DecideCase{"empty_capabilities_refuse_core",
                                                    {},
                                                    {},
                                                    {"core:window", "minimize"},
                                                    CommandVerdict::not_granted},
                                         DecideCase{"empty_capabilities_refuse_opener",
                                                    {},
                                                    {},
                                                    {"opener", "open_url"},
                                                    CommandVerdict::not_granted},
                                         DecideCase{"granted_command_runs",
                                                    {{"opener", {"open_url"}}},
                                                    {},
                                                    {"opener", "open_url"},
                                                    CommandVerdict::allowed},
                                         DecideCase{"grant_of_another_manifest_does_not_carry_over",
                                                    {{"opener", {"minimize"}}},
                                                    {},
                                                    {"core:window", "minimize"},
                                                    CommandVerdict::not_granted},
                                         DecideCase{"denial_wins_over_grant",
                                                    {{"opener", {"open_url"}}},
                                                    {{"opener", {"open_url"}}},
                                                    {"opener", "open_url"},
                                                    CommandVerdict::denied},
                                         DecideCase{"grant_of_unnamed_command_does_not_help",
                                                    {{"opener", {"open_path"}}},
                                                    {},
                                                    {"opener", "open_path"},
                                                    CommandVerdict::unknown_command},
                                         DecideCase{"unknown_manifest",
                                                    {{"shell", {"execute"}}},
                                                    {},
                                                    {"shell", "execute"},
                                                    CommandVerdict::unknown_command}),
                         [](const auto& info) { return std::string(info.param.name); });

// not_granted adds the reason after the call text, while unknown_command only says the command was
// not found; the call text is echoed as given, even for a manifest like x that nothing names.
TEST(RefusalMessage, NamesTheCallAndTheReason) {
  EXPECT_EQ(refusal_message("plugin:opener|open_url", CommandVerdict::not_granted),
            "Command plugin:opener|open_url not allowed: no capability grants it");
  EXPECT_EQ(refusal_message("plugin:x|y", CommandVerdict::unknown_command), "Command plugin:x|y not found");
}

}  // namespace
}  // namespace pomelark::shell
