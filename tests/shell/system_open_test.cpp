// system_open with a stand-in launcher that records what it was given.
#include <gtest/gtest.h>
#include <sys/stat.h>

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

  std::string make_launcher(const std::string& name, int status) {
    std::string path = folder_ + "/" + name;
    std::ofstream script(path);
    // $$ is the launcher's own shell: its descriptors are read before the record is opened.
    script << "#!/bin/sh\n"
           << "streams=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
           << "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; echo \"$streams\"; } > '" << record()
           << "'\n"
           << "exit " << status << "\n";
    script.close();
    chmod(path.c_str(), 0755);
    return path;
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

TEST_F(StandInLauncher, UrlIsOneArgumentAndStreamsLeadToDevNull) {
  OpenerState opener{make_launcher("open", 0)};
  // Quotes, spaces and a command substitution: a shell between us and the launcher would act on them.
  const std::string url = "https://example.test/a b?x='1'&y=$(touch " + folder_ + "/pwned)#\"z\"";
  ASSERT_TRUE(system_open(opener, url).has_value());
  EXPECT_EQ(recorded(), (std::vector<std::string>{"1", url, "/dev/null", "/dev/null", "/dev/null"}));
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/pwned"));
}

struct FailureCase {
  const char* name;
  int status;
};
// Test names and failure messages show the case by its name.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class LauncherFailure : public StandInLauncher, public testing::WithParamInterface<FailureCase> {};

TEST_P(LauncherFailure, ErrorNamesCommandLineAndStatus) {
  OpenerState opener{make_launcher("open", GetParam().status)};
  auto opened = system_open(opener, "mailto:someone@example.test");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().text, "Launcher \"" + opener.launcher +
                                     "\" \"mailto:someone@example.test\" failed with exit status: " +
                                     std::to_string(GetParam().status));
}

INSTANTIATE_TEST_SUITE_P(Statuses, LauncherFailure,
                         testing::Values(FailureCase{"one", 1}, FailureCase{"four", 4},
                                         FailureCase{"max", 255}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StandInLauncher, LauncherIsFoundOnPath) {
  make_launcher("pomelark-test-open", 0);
  const char* saved = std::getenv("PATH");
  std::string old_path = saved ? saved : "";
  setenv("PATH", (folder_ + ":" + old_path).c_str(), 1);
  auto opened = system_open(OpenerState{"pomelark-test-open"}, "https://example.test/");
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(opened.has_value()) << opened.error().text;
  EXPECT_EQ(recorded().at(1), "https://example.test/");
}

TEST_F(StandInLauncher, MissingLauncherGivesTheSystemError) {
  auto opened = system_open(OpenerState{folder_ + "/no-such-launcher"}, "https://example.test/");
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(opened.error().text, "No such file or directory (os error 2)");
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

}  // namespace
}  // namespace pomelark::shell
