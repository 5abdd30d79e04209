#include "src/main_window/main_window.hpp"

namespace pomelark {

std::optional<shell::WebWindow> find_main_window(const shell::ShellHandle& handle) {
  // The shell keeps exactly one web view in each window, under the window's own label, so a web view
  // found under the label is always a web-view window.
  return shell::find_web_window(handle, MAIN_WINDOW_LABEL);
}

}  // namespace pomelark
