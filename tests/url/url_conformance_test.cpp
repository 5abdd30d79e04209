// The web platform's URL test data (urltestdata.json, toascii.json in tests/url/data), read at test time and
// run case by case. Every case counts; none is skipped, and a missing data file fails the test.
#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/url/url.hpp"

namespace {

namespace url = pomelark::url;
using nlohmann::json;

const std::filesystem::path conformance_dir = POMELARK_URL_CONFORMANCE_DIR;

// Reads one data file, or gives nothing when it cannot be opened.
std::optional<json> load(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) {
    return std::nullopt;
  }
  return json::parse(in);
}

std::string port_text(const url::ParsedUrl& u) {
  return u.port() ? std::to_string(*u.port()) : std::string();
}

std::string with_prefix(char prefix, std::optional<std::string_view> part) {
  return part && !part->empty() ? prefix + std::string(*part) : std::string();
}

// The URL API's getters (https://url.spec.whatwg.org/#urlutils-members), as the data names them.
std::vector<std::pair<std::string, std::string>> api_view(const url::ParsedUrl& u) {
  const std::string port = port_text(u);
  return {
      {"href", std::string(url::url_text(u))},
      {"protocol", std::string(url::scheme_of(u)) + ":"},
      {"username", std::string(u.username())},
      {"password", std::string(u.password())},
      {"host", std::string(u.host()) + (port.empty() ? "" : ":" + port)},
      {"hostname", std::string(u.host())},
      {"port", port},
      {"pathname", std::string(url::path_of(u))},
      {"search", with_prefix('?', url::query_of(u))},
      {"hash", with_prefix('#', u.fragment())},
      {"origin", url::origin_text(url::origin_of(u))},
  };
}

tl::expected<url::ParsedUrl, url::UrlError> parse_case(const json& test) {
  const std::string input = test.at("input").get<std::string>();
  if (test.at("base").is_null()) {
    return url::parse_absolute_url(input);
  }
  auto base = url::parse_absolute_url(test.at("base").get<std::string>());
  if (!base) {
    return base;
  }
  return url::resolve_url(*base, input);
}

// Empty when the case passes, else what differs.
std::string check_url_case(const json& test) {
  const auto parsed = parse_case(test);
  if (test.value("failure", false)) {
    return parsed ? "parsed as " + std::string(parsed->href()) + " but must fail" : "";
  }
  if (!parsed) {
    return "failed (" + std::string(parsed.error().name) + ") but must parse";
  }
  std::string diff;
  for (const auto& [key, actual] : api_view(*parsed)) {
    if (test.contains(key) && test.at(key).get<std::string>() != actual) {
      diff.append(key).append(": expected \"").append(test.at(key).get<std::string>());
      diff.append("\", got \"").append(actual).append("\"; ");
    }
  }
  // A serialised URL parses to itself.
  const auto again = url::parse_absolute_url(parsed->href());
  if (!again || again->href() != parsed->href()) {
    diff += "href does not parse back to itself; ";
  }
  return diff;
}

std::string check_toascii_case(const json& test) {
  const std::string input = test.at("input").get<std::string>();
  const auto parsed = url::parse_absolute_url("https://" + input + "/x");
  if (test.at("output").is_null()) {
    return parsed ? "parsed with host " + std::string(parsed->host()) + " but must fail" : "";
  }
  if (!parsed) {
    return "failed (" + std::string(parsed.error().name) + ") but must parse";
  }
  const std::string expected = test.at("output").get<std::string>();
  if (parsed->host() == expected) {
    return "";
  }
  return "host expected \"" + expected + "\", got \"" + std::string(parsed->host()) + "\"";
}

// Runs every object entry of the file (string entries are comments) and reports each failing case.
void run_data_file(const std::string& name, std::string (*check)(const json&)) {
  const std::filesystem::path path = conformance_dir / name;
  const auto data = load(path);
  if (!data) {
    FAIL() << "the conformance data cannot be read: " << path;
  }
  int cases = 0;
  int failed = 0;
  for (const json& entry : *data) {
    if (!entry.is_object()) {
      continue;
    }
    ++cases;
    const std::string diff = check(entry);
    if (!diff.empty()) {
      ++failed;
      ADD_FAILURE() << name << " case " << cases << " input " << entry.at("input").dump()
                    << (entry.contains("base") ? " base " + entry.at("base").dump() : "") << ": " << diff;
    }
  }
  EXPECT_GT(cases, 0) << "no case in " << path;
  std::cout << name << ": " << cases - failed << " of " << cases << " cases pass\n";
}

TEST(UrlConformance, UrlTestData) { run_data_file("urltestdata.json", check_url_case); }

TEST(UrlConformance, ToAscii) { run_data_file("toascii.json", check_toascii_case); }

}  // namespace
