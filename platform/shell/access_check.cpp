/*
 * Checks a page's call of a host command against the configured access control. command_ref turns
 * "plugin:NAME|COMMAND" into a manifest key and command, decide_command applies three checks in
 * order (a manifest names it, no capability denies it, some capability allows it), and
 * refusal_message turns the verdict into the text sent back to the page.
 */
#include "platform/shell/access_check.hpp"

#include <algorithm>
#include <array>

namespace pomelark::shell {
namespace {

constexpr std::string_view CALL_PREFIX = "plugin:";

// The shell's own plugins; their manifests carry the "core:" prefix.
constexpr std::array<std::string_view, 9> CORE_PLUGINS = {
    "app", "event", "image", "menu", "path", "resources", "tray", "webview", "window",
};

// Exact, case-sensitive match against each entry in turn.
bool names(const std::vector<std::string>& list, std::string_view command) {
  return std::find(list.begin(), list.end(), command) != list.end();
}

bool listed_for(const std::map<std::string, std::vector<std::string>>& by_manifest, const CommandRef& ref) {
  auto it = by_manifest.find(ref.manifest);
  return it != by_manifest.end() && names(it->second, ref.command);
}

// A command listed only under a permission's commands_deny still counts as named, so it is
// reported as denied or not granted rather than unknown.
bool manifest_names(const AccessControl& access, const CommandRef& ref) {
  auto manifest = access.manifests.find(ref.manifest);
  if (manifest == access.manifests.end()) {
    return false;
  }
  return std::any_of(manifest->second.permissions.begin(), manifest->second.permissions.end(),
                     [&](const auto& entry) {
                       return names(entry.second.commands_allow, ref.command) ||
                              names(entry.second.commands_deny, ref.command);
                     });
}

}  // namespace

// Example: "plugin:window|minimize" leaves rest "window|minimize" with bar 6; "window" is a core
// plugin, so this gives {"core:window", "minimize"}. "plugin:|x" (bar 0) and "plugin:a|" (bar + 1
// == size) give nothing. Only the first '|' splits, so "plugin:a|b|c" gives command "b|c".
std::optional<CommandRef> command_ref(std::string_view call_name) {
  if (!call_name.starts_with(CALL_PREFIX)) {
    return std::nullopt;
  }
  std::string_view rest = call_name.substr(CALL_PREFIX.size());
  std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) {
    return std::nullopt;
  }
  std::string_view plugin = rest.substr(0, bar);
  std::string_view command = rest.substr(bar + 1);
  bool core = std::find(CORE_PLUGINS.begin(), CORE_PLUGINS.end(), plugin) != CORE_PLUGINS.end();
  return CommandRef{core ? "core:" + std::string(plugin) : std::string(plugin), std::string(command)};
}

// The order decides the verdict: an unknown command is reported as unknown even if a capability
// lists it, and a denial is checked before any allowance.
CommandVerdict decide_command(const AccessControl& access, const CommandRef& ref) {
  if (!manifest_names(access, ref)) {
    return CommandVerdict::unknown_command;
  }
  if (listed_for(access.capabilities.denied_commands, ref)) {
    return CommandVerdict::denied;
  }
  if (!listed_for(access.capabilities.allowed_commands, ref)) {
    return CommandVerdict::not_granted;
  }
  return CommandVerdict::allowed;
}

std::string refusal_message(std::string_view call_name, CommandVerdict verdict) {
  std::string name(call_name);
  switch (verdict) {
    case CommandVerdict::unknown_command:
      return "Command " + name + " not found";
    case CommandVerdict::not_granted:
      return "Command " + name + " not allowed: no capability grants it";
    case CommandVerdict::denied:
      return "Command " + name + " not allowed: a capability denies it";
    case CommandVerdict::allowed:
      break;
  }
  // Reached for allowed, and for any value outside the four listed.
  return "Command " + name + " is allowed";
}

}  // namespace pomelark::shell
