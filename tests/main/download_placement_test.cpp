#include "src/main/download_placement.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace pomelark {
namespace {

namespace fs = std::filesystem;

class DownloadFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pomelark-downloads-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    home = pattern;
    folder = home / "Downloads";
    fs::create_directory(folder);
  }
  void TearDown() override { fs::remove_all(home); }

  void touch(const std::string& name) { std::ofstream(folder / name) << "taken"; }

  // The chosen file name, or "" when the download is cancelled.
  std::string place(const fs::path& proposed) {
    auto chosen = free_download_path(folder, proposed);
    if (!chosen) return "";
    EXPECT_EQ(chosen->parent_path(), folder);
    EXPECT_TRUE(fs::is_regular_file(*chosen));
    EXPECT_EQ(fs::file_size(*chosen), 0u) << "reserved empty";
    return chosen->filename();
  }

  fs::path home, folder;
};

struct NameCase {
  const char* name;
  std::vector<std::string> present;
  fs::path proposed;
  std::string chosen;
};

TEST_F(DownloadFolder, ChoosesTheFirstFreeName) {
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
  };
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

TEST_F(DownloadFolder, AllNumbersTakenCancels) {
  touch("report.pdf");
  for (int n = 1; n <= 999; ++n) touch("report (" + std::to_string(n) + ").pdf");
  EXPECT_EQ(place("report.pdf"), "");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1000);
}

TEST_F(DownloadFolder, TwoRequestsOfOneNameNeverShareAFile) {
  auto first = place("same.bin");
  auto second = place("same.bin");
  EXPECT_EQ(first, "same.bin");
  EXPECT_EQ(second, "same (1).bin");
}

TEST_F(DownloadFolder, AMissingDownloadsFolderIsMade) {
  fs::remove_all(folder);
  EXPECT_EQ(place("report.pdf"), "report.pdf");
}

TEST_F(DownloadFolder, AnExistingFileIsNeverTouched) {
  touch("report.pdf");
  place("report.pdf");
  std::ifstream in(folder / "report.pdf");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "taken");
}

TEST(PlaceDownload, AFinishedEventChangesNothing) {
  DownloadHookState hook;  // a finished event never looks anything up
  auto url = url::parse_absolute_url("https://example.com/a.pdf");
  ASSERT_TRUE(url);
  for (bool success : {true, false}) {
    shell::DownloadEvent event = shell::DownloadFinished{*url, fs::path("/tmp/a.pdf"), success};
    EXPECT_TRUE(place_download(hook, shell::WebViewRef{"main"}, event));
    const auto& finished = std::get<shell::DownloadFinished>(event);
    EXPECT_EQ(finished.path, fs::path("/tmp/a.pdf"));
    EXPECT_EQ(finished.success, success);
  }
}

}  // namespace
}  // namespace pomelark
