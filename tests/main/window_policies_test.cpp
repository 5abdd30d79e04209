// The window's policies against the real shell state, with a stand-in launcher that records what it
// is asked to open. Needs a display: the application is built (GTK initialised) but never run; the
// tests run GLib's main loop themselves, where a launcher's end is reported.
#include "src/main/window_policies.hpp"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "src/main/config_record.hpp"
#include "src/main/download_placement.hpp"

namespace pomelark {
namespace {

namespace fs = std::filesystem;

class WindowPolicies : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/pomelark-opener-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = new fs::path(pattern);
    std::ofstream(*dir / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"" << (*dir / "calls").string()
                                     << "\"\nexit \"$(cat '" << (*dir / "status").string() << "')\"\n";
    fs::permissions(*dir / "xdg-open", fs::perms::owner_all);
    std::string path = dir->string() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);

    auto builder = shell::shell_new_builder();
    shell::shell_add_plugin(builder, shell::system_opener_plugin());
    auto built = shell::shell_build(std::move(builder), build_config_record(shell::PageAssets{}));
    ASSERT_TRUE(built) << built.error().diagnostic();
    app = new shell::App(std::move(*built));
  }

  void SetUp() override {
    if (!app) GTEST_SKIP() << "the application could not be built (no display?)";
    fs::remove(*dir / "calls");
    std::ofstream(*dir / "status") << 0;
  }

  static url::ParsedUrl parse(std::string_view text) {
    auto parsed = url::parse_absolute_url(text);
    EXPECT_TRUE(parsed) << text;
    return *parsed;
  }

  PolicyHook hook() const { return {shell::shell_clone_handle(app->handle()), parse(SITE_URL)}; }

  // Runs GLib's main loop until every launcher started has ended and been reaped (a generous limit).
  // A launcher is a child named "xdg-open", or one still named like us: just started, not yet the
  // launcher (WebKit's network process is a child too, and stays).
  static void wait_for_launchers() {
    const gint64 deadline = g_get_monotonic_time() + gint64{30} * G_USEC_PER_SEC;
    auto name_of = [](const std::string& pid) {
      std::string name;
      std::getline(std::ifstream("/proc/" + pid + "/comm"), name);
      return name;
    };
    const std::string ours = name_of("self");
    auto launcher_left = [&] {
      std::ifstream children("/proc/self/task/" + std::to_string(::getpid()) + "/children");
      for (std::string child; children >> child;) {
        if (std::string name = name_of(child); name == "xdg-open" || name == ours) return true;
      }
      return false;
    };
    while (launcher_left() && g_get_monotonic_time() < deadline) {
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    }
  }

  static std::vector<std::string> calls() {
    wait_for_launchers();
    std::ifstream in(*dir / "calls");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static constexpr std::string_view SITE_URL = "https://app.example/";
  static inline fs::path* dir = nullptr;
  static inline shell::App* app = nullptr;
};

struct NavigationCase {
  const char* name;
  const char* url;
  bool allowed;
  bool handed_over;
};

TEST_F(WindowPolicies, NavigationDecisions) {
  const std::vector<NavigationCase> cases = {
      {"the site's root", "https://app.example/", true, false},
      {"a site page", "https://app.example/inbox?x=1", true, false},
      {"desktop root", "https://app.example/desktop/", false, true},
      {"below desktop, query and fragment", "https://app.example/desktop/sign-in?a=b#c", false, true},
      {"no trailing slash", "https://app.example/desktop", true, false},
      {"capital D", "https://app.example/Desktop/x", true, false},
      {"percent-encoded d", "https://app.example/%64esktop/x", true, false},
      {"dot segments", "https://app.example/a/../desktop/x", false, true},
      {":443 written out", "https://app.example:443/desktop/x", false, true},
      {"http on the site's host", "http://app.example/desktop/x", true, false},
      {"another port", "https://app.example:8443/desktop/x", true, false},
      {"another host", "https://other.example/desktop/x", true, false},
      {"data", "data:text/html,hi", true, false},
      {"blob", "blob:https://app.example/0b4c", true, false},
      {"about", "about:blank", true, false},
      {"mailto", "mailto:someone@example.com", false, true},
      {"tel", "tel:+15551234", false, true},
      {"an application's own scheme", "zoommtg://join?id=1", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(*dir / "calls");
    auto url = parse(c.url);
    EXPECT_EQ(allow_navigation(hook(), url), c.allowed);
    auto expected = c.handed_over ? std::vector<std::string>{std::string(url::url_text(url))}
                                  : std::vector<std::string>{};
    EXPECT_EQ(calls(), expected);
  }
}

struct NewWindowCase {
  const char* name;
  const char* url;
};

// Window "main" does not exist here, so even the site's own pages go to the system: every request is
// handed over exactly once, and every answer is deny.
TEST_F(WindowPolicies, NewWindowsWithoutWindowMainGoToTheSystem) {
  const std::vector<NewWindowCase> cases = {
      {"a site page", "https://app.example/page"},
      {"a desktop route", "https://app.example/desktop/x"},
      {"another origin", "https://other.example/"},
      {"about:blank", "about:blank"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(*dir / "calls");
    EXPECT_EQ(handle_new_window(hook(), parse(c.url), {}), shell::NewWindowAnswer::deny);
    EXPECT_EQ(calls(), std::vector<std::string>{std::string(url::url_text(parse(c.url)))});
  }
}

TEST_F(WindowPolicies, FileUrlsAreNeverHandedOver) {
  for (const char* text : {"file:///etc/passwd", "smb://share/x.exe", "nfs://h/x", "sftp://h/x", "ftp://h/x",
                           "afp://h/x", "dav://h/x", "davs://h/x"}) {
    SCOPED_TRACE(text);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(allow_navigation(hook(), parse(text)));
    EXPECT_EQ(handle_new_window(hook(), parse(text), {}), shell::NewWindowAnswer::deny);
    auto line = "could not open " + std::string(url::url_text(parse(text))) +
                ": files are not opened from web pages\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), line + line);
    EXPECT_TRUE(calls().empty());
  }
}

TEST_F(WindowPolicies, AFailingLauncherGivesOneLineAndTheAppGoesOn) {
  std::ofstream(*dir / "status") << 3;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(allow_navigation(hook(), parse("mailto:a@example.com")));
  wait_for_launchers();
  auto err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.starts_with("could not open mailto:a@example.com: Launcher ")) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find("failed with"), std::string::npos) << err;
  EXPECT_EQ(calls().size(), 1u);
}

// The download hook asks the shell for the Downloads folder afresh each time; with no home folder at
// all (HOME unset, and a user without a password entry) the download is cancelled.
TEST_F(WindowPolicies, ADownloadWithoutAHomeFolderIsCancelled) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become a user without a password entry";
  DownloadHookState download{shell::shell_clone_handle(app->handle())};
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::unsetenv("HOME");
    if (::setgid(54321) != 0 || ::setuid(54321) != 0) ::_exit(2);
    shell::DownloadEvent event = shell::DownloadRequested{parse("https://app.example/r.pdf"), "/tmp/r.pdf"};
    bool answer = place_download(download, shell::WebViewRef{"main"}, event);
    ::_exit(answer ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the download went on; 2: could not drop privileges";
}

}  // namespace
}  // namespace pomelark
