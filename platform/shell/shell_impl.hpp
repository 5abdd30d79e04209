// Template parts of shell.hpp; included at its end, never on its own.
#pragma once

#include <typeindex>

namespace pomelark::shell {

// The state stored under `type` by a plugin's setup (or the shell itself), found through any handle.
// A missing state, or a handle that refers to no application, is a stop: a caller that asks for a
// state nobody registered has a wiring fault that no later step could repair. Any thread: the states
// are fixed once shell_build returns and never change afterwards.
void* lookup_state(const ShellHandle& handle, std::type_index type);

template <class State>
State& shell_lookup_state(const ShellHandle& handle) {
  return *static_cast<State*>(lookup_state(handle, std::type_index(typeid(State))));
}

}  // namespace pomelark::shell
