// Which host commands a page may call: the check of the page-to-host channel against the
// configuration's access control. No toolkit here, so it is tested without a display.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/config_record.hpp"

namespace pomelark::shell {

// A command as the access control names it: the manifest key and the command,
// e.g. {"core:window", "minimize"} for the page's "plugin:window|minimize".
struct CommandRef {
  std::string manifest;
  std::string command;
};

// "plugin:NAME|COMMAND" as a page writes it. NAME is one of the shell's core plugins (whose manifests
// are keyed "core:NAME") or another plugin's name (keyed by that name). Anything else, e.g. a name
// without the "plugin:" prefix or with an empty part, gives nothing.
std::optional<CommandRef> command_ref(std::string_view call_name);

enum class CommandVerdict {
  allowed,
  unknown_command,  // no permission of the manifest names it, or no such manifest
  not_granted,      // no capability allows it
  denied,           // a capability denies it (a denial wins over any allowance)
};

// A command runs only when a manifest names it, a resolved capability allows it, and none denies it.
CommandVerdict decide_command(const AccessControl& access, const CommandRef& ref);

// The message that rejects a page's call; names the call as the page wrote it.
std::string refusal_message(std::string_view call_name, CommandVerdict verdict);

}  // namespace pomelark::shell
