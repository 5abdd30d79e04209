// downloads_folder: the desktop's Downloads folder, else the home folder's "Downloads"; the home folder is
// HOME first, then the password entry, else there is none. GLib reads the desktop's folders once per
// process, so each case asks in a child process of its own, with its own HOME and user-dirs.dirs.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/shell/shell.hpp"

namespace pomelark::shell {
namespace {

namespace fs = std::filesystem;

constexpr uid_t UNLISTED = 54321;  // a user id without a password entry

struct Case {
  const char* name;
  std::optional<std::string> home;                  // none: unset
  std::optional<std::string> download_dir_setting;  // XDG_DOWNLOAD_DIR in user-dirs.dirs; none: no file
  std::string expected;                             // "{home}" is the home folder the case expects
  bool from_password_entry = false;                 // that home folder is the password entry's
  bool unlisted_user = false;                       // asked as a user without a password entry
};
// Test names and failure messages show the case by its name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class DownloadsFolder : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pomelark-dirs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    scratch_ = pattern;
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // downloads_folder's answer in a child process set up as the case says: the folder, or "error: " and
  // the error's text.
  std::string asked_in_child(const Case& c) {
    fs::path config = scratch_ / "config";
    fs::create_directories(config);
    if (c.download_dir_setting) {
      std::ofstream(config / "user-dirs.dirs") << "# written by the test\n"
                                               << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                               << "XDG_DOWNLOAD_DIR=\"" << *c.download_dir_setting << "\"\n";
    }
    fs::path answer = scratch_ / "answer";
    pid_t child = fork();
    if (child == 0) {
      std::ofstream out(answer);  // opened before the child may become a user who could not
      setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      if (c.home)
        setenv("HOME", c.home->c_str(), 1);
      else
        unsetenv("HOME");
      if (c.unlisted_user && (setgid(UNLISTED) != 0 || setuid(UNLISTED) != 0)) _exit(2);
      auto folder = downloads_folder(PathFacility{});
      out << (folder ? folder->string() : "error: " + folder.error().text) << std::flush;
      _exit(0);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child failed (2: could not change user)";
    std::ifstream in(answer);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path scratch_;
};

std::string password_home() {
  passwd* entry = getpwuid(getuid());
  return entry ? entry->pw_dir : "";
}

TEST_P(DownloadsFolder, IsTheDesktopsFolderElseHomeJoinedWithDownloads) {
  const Case& c = GetParam();
  if (c.unlisted_user) {
    if (geteuid() != 0) GTEST_SKIP() << "becoming a user without a password entry needs root";
    ASSERT_EQ(getpwuid(UNLISTED), nullptr) << "uid " << UNLISTED << " has a password entry here";
  }
  std::string home = c.from_password_entry ? password_home() : c.home.value_or("");
  ASSERT_FALSE(c.from_password_entry && home.empty()) << "the test user needs a password entry";
  std::string expected = c.expected;
  if (auto at = expected.find("{home}"); at != std::string::npos) expected.replace(at, 6, home);
  EXPECT_EQ(asked_in_child(c), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadsFolder,
    testing::Values(
        Case{"home_set", "/home/someone", std::nullopt, "/home/someone/Downloads"},
        Case{"home_with_trailing_slash", "/srv/user/", std::nullopt, "/srv/user/Downloads"},
        Case{"home_empty_uses_password_entry", "", std::nullopt, "{home}/Downloads", true},
        Case{"home_unset_uses_password_entry", std::nullopt, std::nullopt, "{home}/Downloads", true},
        Case{"desktop_names_it_in_home", "/home/someone", "$HOME/Téléchargements",
             "/home/someone/Téléchargements"},
        Case{"desktop_names_it_elsewhere", "/home/someone", "/srv/downloads", "/srv/downloads"},
        Case{"desktop_names_the_home_folder", "/home/someone", "$HOME/", "/home/someone/Downloads"},
        Case{"desktop_names_the_home_folder_with_its_slash", "/home/someone/", "$HOME",
             "/home/someone/Downloads"},
        Case{"no_home_and_no_password_entry", std::nullopt, std::nullopt,
             "error: no home folder: HOME is unset or empty and the user has no password entry", false,
             true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pomelark::shell
