// Pomelark: a desktop window on the maker's site, with the sign-in bridge behind it.
#include <string>

#include "config/app_config.hpp"
#include "platform/runtime/descriptor_limit.hpp"
#include "platform/runtime/process.hpp"
#include "platform/runtime/stop.hpp"
#include "platform/runtime/thread.hpp"
#include "platform/shell/shell.hpp"
#include "src/main/config_record.hpp"
#include "src/main/setup.hpp"

namespace {

constexpr int STARTUP_FAILURE_EXIT_STATUS = 101;
constexpr std::string_view CONFIG_FAILURE_LINE =
    "error: the generated configuration failed while it was being created\n";

}  // namespace

int main() {
  using namespace pomelark;
  // Before anything opens descriptors: the sign-in bridge sizes its bound on connections by this limit.
  runtime::raise_descriptor_limit();

  auto builder = shell::shell_new_builder();
  shell::shell_add_plugin(builder, shell::system_opener_plugin());
  shell::shell_set_setup_hook(builder, setup_hook_entry);

  shell::PageAssets assets;  // the program carries no page files
  auto thread = runtime::start_thread_with_slot<ConfigRecord>(
      runtime::ThreadOptions{std::string(CONFIG_THREAD_NAME), CONFIG_THREAD_STACK_SIZE},
      [assets = std::move(assets)](std::shared_ptr<runtime::ResultSlot<ConfigRecord>> slot) mutable {
        config_thread_entry(std::move(assets), std::move(slot));
      });
  if (!thread) runtime::stop("unable to create thread with 8MiB stack: " + thread.error().diagnostic());

  auto joined = std::move(*thread).join();
  if (!joined) runtime::stop("failed to join thread: " + joined.error().diagnostic());
  if (!*joined) {
    runtime::write_stderr(CONFIG_FAILURE_LINE);
    runtime::exit_process(STARTUP_FAILURE_EXIT_STATUS);
  }

  auto app = shell::shell_build(std::move(builder), std::move(**joined));
  if (!app) runtime::stop(std::string(PRODUCT_NAME) + " could not start: " + app.error().diagnostic());

  shell::shell_run(std::move(*app), [](shell::RunEvent) {});
}
