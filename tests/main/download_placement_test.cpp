/*
 * Tests download placement in a fresh temporary home with a Downloads folder. free_download_path
 * reserves the chosen name as an empty regular file. It numbers taken names with " (n)" before the
 * last dot and cuts long names to whole UTF-8 characters within NAME_LIMIT bytes; place checks
 * these properties on every result. Failure cases run in a forked child, so that dropping
 * privileges or using up descriptors leaves the test process alone; the child's standard error and
 * exit status are then compared.
 */
#include "src/main/download_placement.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>

namespace pomelark {
namespace {

namespace fs = std::filesystem;

// A file system's 255 bytes for a name, less the 11 of ".wkdownload" that the web view adds while it
// writes.
constexpr std::size_t NAME_LIMIT = 244;

// Example: repeated("ab", 3) gives "ababab".
std::string repeated(std::string_view text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

class DownloadFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so each test gets its own home, which TearDown
    // removes.
    char pattern[] = "/tmp/pomelark-downloads-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    home = pattern;
    folder = home / "Downloads";
    fs::create_directory(folder);
  }
  void TearDown() override { fs::remove_all(home); }

  // The content "taken" lets AnExistingFileIsNeverTouched see whether a file was overwritten.
  void touch(const std::string& name) { std::ofstream(folder / name) << "taken"; }

  // The chosen file name, or "" when the download is cancelled.
  std::string place(const fs::path& proposed) {
    auto chosen = free_download_path(folder, proposed, NAME_LIMIT);
    if (!chosen) {
      // A cancel must carry no system error; one that does fails here and its text is printed.
      EXPECT_FALSE(chosen.error().error) << chosen.error().error->text();
      return "";
    }
    // Every chosen path lies directly in the folder, is already reserved as an empty file and fits
    // the limit.
    EXPECT_EQ(chosen->parent_path(), folder);
    EXPECT_TRUE(fs::is_regular_file(*chosen));
    EXPECT_EQ(fs::file_size(*chosen), 0u) << "reserved empty";
    EXPECT_LE(chosen->filename().native().size(), NAME_LIMIT);
    return chosen->filename();
  }

  fs::path home, folder;
};

// The present files are made before the proposal, and chosen is the expected bare file name.
struct NameCase {
  const char* name;
  std::vector<std::string> present;
  fs::path proposed;
  std::string chosen;
};

TEST_F(DownloadFolder, ChoosesTheFirstFreeName) {
  // Trace of "300 bytes taken": 296 a plus ".pdf" is cut to 240+4 = 244 bytes; that name is taken,
  // and " (1)" adds 4 bytes, so the stem shrinks to 236: 236+4+4 = 244. For the euro case, 244-4-1
  // leaves 239 bytes, which hold 79 three-byte characters.
  const std::vector<NameCase> cases = {
      {"plain name", {}, "/home/u/Downloads/report.pdf", "report.pdf"},
      {"taken once", {"report.pdf"}, "report.pdf", "report (1).pdf"},
      {"taken twice", {"report.pdf", "report (1).pdf"}, "report.pdf", "report (2).pdf"},
      {"last dot splits", {"archive.tar.gz"}, "archive.tar.gz", "archive.tar (1).gz"},
      {"leading dot only", {".profile"}, ".profile", ".profile (1)"},
      {"no dot", {"README"}, "README", "README (1)"},
      {"ends in its dot", {"notes."}, "notes.", "notes (1)."},
      {"no last component", {}, "/", "download"},
      {"empty proposal", {"download"}, "", "download (1)"},
      {"ends in ..", {}, "/tmp/a/..", "download"},
      {"outside the folder", {}, "/etc/passwd", "passwd"},
      {"trailing dot component", {}, "/x/y/report.pdf/.", "report.pdf"},
      {"invalid UTF-8", {}, "caf\xe9.txt", "caf\xef\xbf\xbd.txt"},
      {"empty proposal taken twice", {"download", "download (1)"}, "", "download (2)"},
      // Names over the limit keep their extension and lose the end of their stem.
      {"250 bytes", {}, repeated("a", 246) + ".pdf", repeated("a", 240) + ".pdf"},
      {"300 bytes", {}, repeated("a", 296) + ".pdf", repeated("a", 240) + ".pdf"},
      {"250 bytes of two-byte characters",
       {},
       repeated("\u00e9", 123) + ".pdf",
       repeated("\u00e9", 120) + ".pdf"},
      {"300 bytes of two-byte characters",
       {},
       repeated("\u00e9", 148) + ".pdf",
       repeated("\u00e9", 120) + ".pdf"},
      {"cut before a three-byte character that would cross the limit",
       {},
       "x" + repeated("\u20ac", 100) + ".pdf",
       "x" + repeated("\u20ac", 79) + ".pdf"},
      {"300 bytes taken",
       {repeated("a", 240) + ".pdf"},
       repeated("a", 296) + ".pdf",
       repeated("a", 236) + " (1).pdf"},
      {"numbering pushes a name at the limit over it",
       {repeated("n", 240) + ".pdf"},
       repeated("n", 240) + ".pdf",
       repeated("n", 236) + " (1).pdf"},
      {"numbering cuts a whole character",
       {"\u00e9" + repeated("\u20ac", 80)},
       "\u00e9" + repeated("\u20ac", 80),
       "\u00e9" + repeated("\u20ac", 79) + " (1)"},
      {"long name without a dot", {}, repeated("b", 300), repeated("b", 244)},
      {"extension of more than half the limit is cut with the rest",
       {},
       "report." + repeated("x", 300),
       "report." + repeated("x", 237)},
      {"the same, numbered at its end",
       {"report." + repeated("x", 237)},
       "report." + repeated("x", 300),
       "report." + repeated("x", 233) + " (1)"},
  };
  // Each case starts from an empty folder, so files from one case never affect the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder);
    fs::create_directory(folder);
    for (const auto& p : c.present) touch(p);
    EXPECT_EQ(place(c.proposed), c.chosen);
  }
}

TEST_F(DownloadFolder, AFolderOrALinkOfThatNameCountsAsTaken) {
  fs::create_directory(folder / "report.pdf");
  EXPECT_EQ(place("report.pdf"), "report (1).pdf");
  // A dangling link is never followed into a file somewhere else.
  fs::create_symlink(home / "elsewhere", folder / "data.csv");
  EXPECT_EQ(place("data.csv"), "data (1).csv");
  EXPECT_FALSE(fs::exists(home / "elsewhere"));
}

// With report.pdf and numbers 1 to 999 all taken, the search gives up, and the count of exactly
// 1000 entries shows nothing was reserved.
TEST_F(DownloadFolder, AllNumbersTakenCancels) {
  touch("report.pdf");
  for (int n = 1; n <= 999; ++n) touch("report (" + std::to_string(n) + ").pdf");
  EXPECT_EQ(place("report.pdf"), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1000);
}

// The first call's reservation stays on disk, so the second call sees the name taken.
TEST_F(DownloadFolder, TwoRequestsOfOneNameNeverShareAFile) {
  auto first = place("same.bin");
  auto second = place("same.bin");
  EXPECT_EQ(first, "same.bin");
  EXPECT_EQ(second, "same (1).bin");
}

// With no Downloads folder, placement makes it and still reserves the plain name.
TEST_F(DownloadFolder, AMissingDownloadsFolderIsMade) {
  fs::remove_all(folder);
  EXPECT_EQ(place("report.pdf"), "report.pdf");
}

// Reading "taken" back shows the existing file was neither truncated nor rewritten.
TEST_F(DownloadFolder, AnExistingFileIsNeverTouched) {
  touch("report.pdf");
  place("report.pdf");
  std::ifstream in(folder / "report.pdf");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "taken");
}

// Runs `body` in a child process with its standard error caught: what it wrote, and its status.
struct ChildResult {
  int status = -1;
  std::string err;
};

// The status stays -1 when the pipe or fork fails, or when the child does not exit normally.
template <class Body>
ChildResult run_in_child(Body body) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  // Flushing before fork keeps buffered output from being written by both processes.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_ends[1], STDERR_FILENO);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    ::_exit(body());
  }
  ::close(pipe_ends[1]);
  ChildResult result;
  char chunk[512];
  // read returns 0 only once every write end is closed, so the parent closes its own end first.
  for (ssize_t got; (got = ::read(pipe_ends[0], chunk, sizeof chunk)) > 0;) {
    result.err.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
    result.status = WEXITSTATUS(status);
  return result;
}

// A status that no placement result uses, so a child still running as root is told apart.
constexpr int COULD_NOT_DROP_PRIVILEGES = 99;

// In a child: root writes where the permission bits forbid it, so a child of root becomes nobody.
bool drop_privileges() {
  // Groups are cleared and the gid set before the uid, since a process that is no longer root can
  // no longer change them.
  constexpr uid_t NOBODY = 65534;
  return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setresgid(NOBODY, NOBODY, NOBODY) == 0 &&
                              ::setresuid(NOBODY, NOBODY, NOBODY) == 0);
}

// The exact line expected on standard error, with the system's text for the error number.
std::string failure_line(const fs::path& folder, int error) {
  return "could not save a download in " + folder.native() + ": " + runtime::SystemError{error}.text() + "\n";
}

// Status 0 when the download was cancelled and its destination left as proposed.
int place_expecting_cancel(const fs::path& folder) {
  const auto url = url::parse_absolute_url("https://example.com/report.pdf");
  shell::DownloadRequested requested{*url, "/proposed/report.pdf"};
  if (place_in_folder(folder, requested)) return 1;
  return requested.destination == "/proposed/report.pdf" ? 0 : 2;
}

// Failures other than a name that exists end the search at once: one line names the folder and the
// system's error, nothing is saved and nothing is left behind.
TEST_F(DownloadFolder, AFolderThatCannotBeWrittenOrMadeCancelsWithOneLine) {
  // Read and search bits for everyone and no write bits, so a process that is not root cannot
  // create entries.
  constexpr fs::perms readable = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                 fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  struct Case {
    const char* name;
    bool folder_exists;
    fs::path read_only;
  };
  for (const Case& c : {Case{"read-only Downloads folder", true, folder},
                        Case{"home in which no Downloads folder can be made", false, home}}) {
    SCOPED_TRACE(c.name);
    // Home gets its owner write bit back at the start of each case, so the previous case's folder
    // can be removed.
    fs::permissions(home, readable | fs::perms::owner_write);
    fs::remove_all(folder);
    if (c.folder_exists) fs::create_directory(folder);
    // The read-only target is either the Downloads folder or the home it would be made in.
    fs::permissions(c.read_only, readable);

    const ChildResult result = run_in_child(
        [&] { return drop_privileges() ? place_expecting_cancel(folder) : COULD_NOT_DROP_PRIVILEGES; });

    EXPECT_EQ(result.status, 0) << "1: placed, 2: destination changed, 99: still root";
    EXPECT_EQ(result.err, failure_line(folder, EACCES));
    // The folder must neither appear nor be removed, and an existing one stays empty.
    EXPECT_EQ(fs::exists(folder), c.folder_exists);
    if (c.folder_exists) {
      EXPECT_TRUE(fs::is_empty(folder));
    }
  }
}

// The fault that lost downloads: with no descriptor left, every open failed and counted as taken.
TEST_F(DownloadFolder, NoDescriptorLeftCancelsWithOneLine) {
  touch("report.pdf");
  const ChildResult result = run_in_child([&] {
    // Opening /dev/null until it fails uses up the child's descriptors, so every later open fails
    // with EMFILE.
    while (::open("/dev/null", O_RDONLY | O_CLOEXEC) >= 0) {
    }
    return place_expecting_cancel(folder);
  });

  EXPECT_EQ(result.status, 0) << "1: placed, 2: destination changed, 99: still root";
  EXPECT_EQ(result.err, failure_line(folder, EMFILE));
  // Only report.pdf remains, so nothing was reserved.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

TEST(PlaceDownload, AFinishedEventChangesNothing) {
  DownloadHookState hook;  // a finished event never looks anything up
  auto url = url::parse_absolute_url("https://example.com/a.pdf");
  ASSERT_TRUE(url);
  // Both outcomes are tried, since neither may alter the event.
  for (bool success : {true, false}) {
    shell::DownloadEvent event = shell::DownloadFinished{*url, fs::path("/tmp/a.pdf"), success};
    // place_download must accept the finished event and leave its path and success flag as given.
    EXPECT_TRUE(place_download(hook, shell::WebViewRef{"main"}, event));
    const auto& finished = std::get<shell::DownloadFinished>(event);
    EXPECT_EQ(finished.path, fs::path("/tmp/a.pdf"));
    EXPECT_EQ(finished.success, success);
  }
}

}  // namespace
}  // namespace pomelark
