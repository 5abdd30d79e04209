// The configuration record the application is built from, made on a thread of its own at start.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "platform/runtime/thread.hpp"
#include "platform/shell/config_record.hpp"

namespace pomelark {

using shell::ConfigRecord;

// The configuration thread: named so in stop reports, with room for a deep build.
inline constexpr std::string_view CONFIG_THREAD_NAME = "creates the generated app config";
inline constexpr std::size_t CONFIG_THREAD_STACK_SIZE = std::size_t{8} * 1024 * 1024;

// The record from the built-in values. The two parses it makes (the front-end location and the
// version) cannot fail with a well-formed build; if one does, the calling thread stops.
ConfigRecord build_config_record(const shell::PageAssets& assets);

// The configuration thread's body: build_config_record and nothing else.
ConfigRecord config_thread_body(shell::PageAssets assets);

// The configuration thread's entry: leaves the record, or the stop of its body, in the slot.
void config_thread_entry(shell::PageAssets assets, std::shared_ptr<runtime::ResultSlot<ConfigRecord>> slot);

// The access-control manifests of the shell's core plugins and of "opener".
std::map<std::string, shell::Manifest> build_manifests();

}  // namespace pomelark
