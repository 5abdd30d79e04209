// downloads_folder: HOME first, then the password entry, else an error.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/shell/shell.hpp"

namespace pomelark::shell {
namespace {

// Saves HOME and puts it back, so each case starts from the test's own setting.
class DownloadsFolder : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* home = std::getenv("HOME")) saved_ = home;
  }
  void TearDown() override {
    if (saved_)
      setenv("HOME", saved_->c_str(), 1);
    else
      unsetenv("HOME");
  }
  static std::string password_home() {
    passwd* entry = getpwuid(getuid());
    return entry ? entry->pw_dir : "";
  }
  std::optional<std::string> saved_;
};

struct HomeCase {
  const char* name;
  std::optional<std::string> home;  // none: unset
  bool from_password_entry;
};
// Test names and failure messages show the case by its name.
void PrintTo(const HomeCase& c, std::ostream* out) { *out << c.name; }

class DownloadsFolderHome : public DownloadsFolder, public testing::WithParamInterface<HomeCase> {};

TEST_P(DownloadsFolderHome, IsHomeJoinedWithDownloads) {
  const HomeCase& c = GetParam();
  if (c.home)
    setenv("HOME", c.home->c_str(), 1);
  else
    unsetenv("HOME");
  std::string home = c.from_password_entry ? password_home() : *c.home;
  ASSERT_FALSE(home.empty()) << "the test user needs a password entry";
  auto folder = downloads_folder(PathFacility{});
  ASSERT_TRUE(folder.has_value()) << folder.error().text;
  EXPECT_EQ(*folder, std::filesystem::path(home) / "Downloads");
}

INSTANTIATE_TEST_SUITE_P(Homes, DownloadsFolderHome,
                         testing::Values(HomeCase{"home_set", "/home/someone", false},
                                         HomeCase{"home_with_trailing_slash", "/srv/user/", false},
                                         HomeCase{"home_empty_uses_password_entry", "", true},
                                         HomeCase{"home_unset_uses_password_entry", std::nullopt, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A user with no password entry and no HOME has no home folder. Runs in a child that becomes such a
// user (which needs root), so the test process keeps its own identity.
TEST_F(DownloadsFolder, NoHomeAndNoPasswordEntryIsAnError) {
  if (geteuid() != 0) GTEST_SKIP() << "becoming a user without a password entry needs root";
  constexpr uid_t UNLISTED = 54321;
  ASSERT_EQ(getpwuid(UNLISTED), nullptr) << "uid " << UNLISTED << " has a password entry here";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    unsetenv("HOME");
    if (setgid(UNLISTED) != 0 || setuid(UNLISTED) != 0) _exit(2);
    auto folder = downloads_folder(PathFacility{});
    _exit(!folder && folder.error().text.find("no home folder") != std::string::npos ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: could not change user; 1: a folder was given";
}

}  // namespace
}  // namespace pomelark::shell
