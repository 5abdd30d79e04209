#include "platform/shell/channel.hpp"

#include <optional>
#include <string_view>

#include "platform/shell/access_check.hpp"

namespace pomelark::shell {
namespace {

constexpr std::string_view HEX_DIGITS = "0123456789abcdef";

std::string key_text(const std::array<std::uint8_t, CHANNEL_KEY_SIZE>& key) {
  std::string text;
  for (std::uint8_t byte : key) {
    text += HEX_DIGITS[byte >> 4];
    text += HEX_DIGITS[byte & 0xf];
  }
  return text;
}

// Compares every byte whatever the first difference, so the time of a refusal tells a forging page
// nothing about how much of its guess was right.
bool same_key(std::string_view given, std::string_view expected) {
  if (given.size() != expected.size()) {
    return false;
  }
  unsigned char difference = 0;
  for (std::size_t i = 0; i < given.size(); ++i) {
    difference |= static_cast<unsigned char>(given[i] ^ expected[i]);
  }
  return difference == 0;
}

std::optional<std::string> string_member(JSCValue* object, const char* name) {
  if (!jsc_value_is_object(object)) {
    return std::nullopt;
  }
  GRef<JSCValue> member(jsc_value_object_get_property(object, name));
  if (!member || !jsc_value_is_string(member.get())) {
    return std::nullopt;
  }
  GText text(jsc_value_to_string(member.get()));
  return std::string(text.get());
}

// What the host answers a call whose key is right. With no command handling of the program's own,
// an allowed command still has nobody to run it.
std::string answer_call(const AppCore& core, const std::string& call_name) {
  std::optional<CommandRef> ref = command_ref(call_name);
  if (!ref) {
    return refusal_message(call_name, CommandVerdict::unknown_command);
  }
  CommandVerdict verdict = decide_command(core.record.access, *ref);
  if (verdict != CommandVerdict::allowed) {
    return refusal_message(call_name, verdict);
  }
  return "Command " + call_name + " has no handler";
}

// Every call gets a rejection: the key first (nothing of a call without the right key is looked at),
// then the access control.
gboolean script_message_with_reply_received_cb(WebKitUserContentManager*, JSCValue* value,
                                               WebKitScriptMessageReply* reply, gpointer data) {
  const auto& core = *static_cast<const AppCore*>(data);
  std::optional<std::string> key = string_member(value, "key");
  if (!key || !same_key(*key, key_text(core.channel_key))) {
    webkit_script_message_reply_return_error_message(reply, "Call refused: invalid channel key");
    return TRUE;
  }
  std::optional<std::string> call_name = string_member(value, "cmd");
  if (!call_name) {
    webkit_script_message_reply_return_error_message(reply, "Call refused: no command named");
    return TRUE;
  }
  std::string message = answer_call(core, *call_name);
  webkit_script_message_reply_return_error_message(reply, message.c_str());
  return TRUE;
}

}  // namespace

std::string channel_script(const std::array<std::uint8_t, CHANNEL_KEY_SIZE>& key) {
  // The handler's postMessage is taken at document start, before any page script could replace it.
  return "(function () {\n"
         "  var handlers = window.webkit && window.webkit.messageHandlers;\n"
         "  var handler = handlers && handlers." +
         std::string(CHANNEL_HANDLER_NAME) +
         ";\n"
         "  if (!handler) return;\n"
         "  var post = handler.postMessage.bind(handler);\n"
         "  var key = \"" +
         key_text(key) +
         "\";\n"
         "  var invoke = function (cmd, args) {\n"
         "    return post({ key: key, cmd: String(cmd), args: args === undefined ? {} : args });\n"
         "  };\n"
         "  Object.defineProperty(window, \"__POMELARK_INVOKE__\", { value: Object.freeze(invoke) });\n"
         "})();";
}

void install_channel(WebKitUserContentManager* manager, AppCore& core) {
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, CHANNEL_HANDLER_NAME,
                                                                         nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + CHANNEL_HANDLER_NAME;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(script_message_with_reply_received_cb), &core);
}

}  // namespace pomelark::shell
