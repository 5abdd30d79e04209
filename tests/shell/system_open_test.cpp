// system_open with a stand-in launcher that records what it was given. The launcher's end is reported
// from GLib's main loop, which these tests run themselves.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/shell/shell.hpp"

namespace pomelark::shell {
namespace {

// A scratch folder with an executable stand-in launcher: it writes its argument count, each argument
// on a line, and where its standard input, output and error lead, then exits with `status`.
class StandInLauncher : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pomelark-open-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // `end` is the launcher's last line: how it ends once it has written its record.
  std::string make_launcher(const std::string& name, const std::string& end) {
    std::string path = folder_ + "/" + name;
    std::ofstream script(path);
    // $$ is the launcher's own shell: its descriptors are read before the record is opened.
    script << "#!/bin/sh\n"
           << "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
           << "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; echo \"$streams\"; } > '" << record()
           << "'\n"
           << end << "\n";
    script.close();
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string make_launcher(const std::string& name, int status) {
    return make_launcher(name, "exit " + std::to_string(status));
  }
  std::string record() const { return folder_ + "/record"; }
  std::vector<std::string> recorded() const {
    std::ifstream in(record());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string folder_;
};

using Outcome = std::optional<tl::expected<void, OpenError>>;

// Runs GLib's main loop until `done` holds, for at most a generous while: a launcher's end is reported
// from there.
bool run_main_loop_until(const std::function<bool()>& done) {
  const gint64 deadline = g_get_monotonic_time() + gint64{30} * G_USEC_PER_SEC;
  while (!done()) {
    if (g_get_monotonic_time() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// system_open, then the main loop until its outcome is known.
tl::expected<void, OpenError> open_and_wait(const OpenerState& opener, std::string_view url) {
  Outcome outcome;
  system_open(opener, url, [&outcome](tl::expected<void, OpenError> opened) { outcome = std::move(opened); });
  EXPECT_TRUE(run_main_loop_until([&outcome] { return outcome.has_value(); })) << "no outcome for " << url;
  return outcome.value_or(tl::unexpected(OpenError{"no outcome"}));
}

// Children of this process that have ended and were never reaped.
std::vector<pid_t> zombie_children() {
  std::vector<pid_t> zombies;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the command name may hold spaces and parentheses, so read after the last
    // ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent && state == 'Z' && parent == getpid()) {
      zombies.push_back(std::stoi(entry.path().filename()));
    }
  }
  return zombies;
}

TEST_F(StandInLauncher, UrlIsOneArgumentAndStreamsLeadToDevNull) {
  OpenerState opener{make_launcher("open", 0)};
  // Quotes, spaces and a command substitution: a shell between us and the launcher would act on them.
  const std::string url = "https://example.test/a b?x='1'&y=$(touch " + folder_ + "/pwned)#\"z\"";
  ASSERT_TRUE(open_and_wait(opener, url).has_value());
  EXPECT_EQ(recorded(), (std::vector<std::string>{"1", url, "/dev/null", "/dev/null", "/dev/null"}));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/pwned"));
}

struct FailureCase {
  const char* name;
  const char* end;     // the launcher's last line
  const char* status;  // how the error names that end
};
// Test names and failure messages show the case by its name.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class LauncherFailure : public StandInLauncher, public testing::WithParamInterface<FailureCase> {};

TEST_P(LauncherFailure, ErrorNamesCommandLineAndStatus) {
  OpenerState opener{make_launcher("open", GetParam().end)};
  auto opened = open_and_wait(opener, "mailto:someone@example.test");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().text, "Launcher \"" + opener.launcher +
                                     "\" \"mailto:someone@example.test\" failed with " + GetParam().status);
  EXPECT_EQ(zombie_children(), std::vector<pid_t>{});
}

INSTANTIATE_TEST_SUITE_P(Ends, LauncherFailure,
                         testing::Values(FailureCase{"one", "exit 1", "exit status: 1"},
                                         FailureCase{"four", "exit 4", "exit status: 4"},
                                         FailureCase{"max", "exit 255", "exit status: 255"},
                                         FailureCase{"killed", "kill -KILL $$", "signal: 9"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The caller goes on while the launcher runs (as xdg-open does while the browser it started runs);
// its end is reported later, from the main loop, which also reaps it.
TEST_F(StandInLauncher, ReturnsAtOnceAndReportsTheEndLater) {
  const std::string release = folder_ + "/release";
  OpenerState opener{make_launcher("open", "while [ ! -e '" + release + "' ]; do sleep 0.05; done")};
  Outcome outcome;
  system_open(opener, "https://example.test/",
              [&outcome](tl::expected<void, OpenError> opened) { outcome = std::move(opened); });
  ASSERT_TRUE(run_main_loop_until([this] { return recorded().size() == 5; })) << "the launcher never ran";
  EXPECT_FALSE(outcome.has_value()) << "reported before the launcher ended";

  std::ofstream released(release);  // the launcher ends once this file exists
  ASSERT_TRUE(run_main_loop_until([&outcome] { return outcome.has_value(); }));
  EXPECT_TRUE(outcome->has_value()) << outcome->error().text;
  EXPECT_EQ(zombie_children(), std::vector<pid_t>{});
}

TEST_F(StandInLauncher, LauncherIsFoundOnPath) {
  make_launcher("pomelark-test-open", 0);
  const char* saved = std::getenv("PATH");
  std::string old_path = saved ? saved : "";
  setenv("PATH", (folder_ + ":" + old_path).c_str(), 1);
  auto opened = open_and_wait(OpenerState{"pomelark-test-open"}, "https://example.test/");
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(opened.has_value()) << opened.error().text;
  EXPECT_EQ(recorded().at(1), "https://example.test/");
}

// A launcher that cannot be started is known at once: the outcome comes before system_open returns.
TEST_F(StandInLauncher, MissingLauncherGivesTheSystemErrorAtOnce) {
  Outcome outcome;
  system_open(OpenerState{folder_ + "/no-such-launcher"}, "https://example.test/",
              [&outcome](tl::expected<void, OpenError> opened) { outcome = std::move(opened); });
  ASSERT_TRUE(outcome.has_value());
  ASSERT_FALSE(outcome->has_value());
  EXPECT_EQ(outcome->error().text, "No such file or directory (os error 2)");
}

TEST(OpenerPlugin, IsNamedOpenerAndItsStateHoldsXdgOpen) {
  Plugin plugin = system_opener_plugin();
  EXPECT_EQ(plugin.name, "opener");
  EXPECT_FALSE(plugin.page_script.has_value());
  EXPECT_EQ(plugin.state_type, std::type_index(typeid(OpenerState)));
  auto state = plugin.setup();
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(static_cast<OpenerState*>(state->get())->launcher, "xdg-open");
}

// Whatever modules the machine has, the file layer serves "file"; the list is asked once and kept.
TEST(SystemFileSchemes, HoldFileInLowerCaseAndAreAskedOnce) {
  const std::vector<std::string>& schemes = system_file_schemes();
  EXPECT_NE(std::ranges::find(schemes, "file"), schemes.end());
  for (const std::string& scheme : schemes) {
    EXPECT_TRUE(std::ranges::none_of(scheme, [](char c) { return g_ascii_isupper(c); })) << scheme;
  }
  EXPECT_EQ(&system_file_schemes(), &schemes);
}

}  // namespace
}  // namespace pomelark::shell
