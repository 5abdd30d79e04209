// The builder: the channel key, the plugins, the set-up hook, the default-menu switch.
#include <sys/random.h>

#include <cerrno>

#include "platform/runtime/stop.hpp"
#include "platform/runtime/system_error.hpp"
#include "platform/shell/app_core.hpp"
#include "platform/shell/channel.hpp"

namespace pomelark::shell {
namespace {

// Blocks until the kernel's pool is ready; interrupted reads are retried. A random source that fails
// leaves no safe key to make, so the builder stops.
std::array<std::uint8_t, CHANNEL_KEY_SIZE> random_channel_key() {
  std::array<std::uint8_t, CHANNEL_KEY_SIZE> key{};
  std::size_t filled = 0;
  while (filled < key.size()) {
    ssize_t got = getrandom(key.data() + filled, key.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      runtime::stop("the system's random source gives the channel key: " +
                    runtime::SystemError{errno}.diagnostic());
    }
    filled += static_cast<std::size_t>(got);
  }
  return key;
}

}  // namespace

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

Builder shell_new_builder() {
  Builder builder;
  Builder::Parts& parts = BuilderAccess::parts(builder);
  parts.channel_key = random_channel_key();
  parts.channel_script = channel_script(parts.channel_key);
  parts.setup_hook = [](App&) -> tl::expected<void, std::string> { return {}; };
  return builder;
}

void shell_add_plugin(Builder& builder, Plugin plugin) {
  BuilderAccess::parts(builder).plugins.push_back(std::move(plugin));
}

void shell_set_setup_hook(Builder& builder, SetupHook hook) {
  BuilderAccess::parts(builder).setup_hook = std::move(hook);
}

}  // namespace pomelark::shell
