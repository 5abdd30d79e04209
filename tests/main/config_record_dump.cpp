// Prints the configuration record that the program builds as a canonical text: every value of every part, in
// the record's own order, absent values written "absent", texts quoted, the window icon's pixels as their
// SHA-256 digest. compare_golden.py compares the text with config_record.golden.
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/main/config_record.hpp"

namespace pomelark {
namespace {

// --- SHA-256 (FIPS 180-4), enough for the icon's bytes ------------------------------------------

constexpr std::array<std::uint32_t, 64> SHA256_ROUND = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Returns the digest as 64 lowercase hex digits, built from the 8 words of h.
std::string sha256_hex(std::span<const std::uint8_t> data) {
  std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // The message, a 1 bit, zeros, and its length in bits as a big-endian 64-bit number, in 64-byte blocks.
  std::vector<std::uint8_t> message(data.begin(), data.end());
  // Padding example: an empty input becomes 0x80, 55 zeros and 8 length bytes, one 64-byte block;
  // a 56-byte input reaches 120 bytes before the length, giving two blocks.
  message.push_back(0x80);
  while (message.size() % 64 != 56) message.push_back(0);
  // The length counts bits of the original data, not of the padded message.
  const std::uint64_t bits = std::uint64_t{data.size()} * 8;
  // Shifts from 56 down to 0 push the most significant byte first, which makes the length
  // big-endian.
  for (int shift = 56; shift >= 0; shift -= 8) message.push_back(static_cast<std::uint8_t>(bits >> shift));

  // Each 64-byte block updates h in turn, so blocks must be taken in order.
  for (std::size_t block = 0; block < message.size(); block += 64) {
    std::array<std::uint32_t, 64> w{};
    for (std::size_t i = 0; i < 16; ++i) {
      const std::uint8_t* b = &message[block + 4 * i];
      // Four message bytes make one big-endian word.
      w[i] = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
    }
    // The other 48 schedule words mix earlier ones; each depends only on words before it.
    for (std::size_t i = 16; i < 64; ++i) {
      const std::uint32_t s0 = std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    // The eight working variables start as copies of h; the eighth is named k here.
    auto [a, b, c, d, e, f, g, k] = h;
    // The 64 rounds each use one round constant and one schedule word.
    for (std::size_t i = 0; i < 64; ++i) {
      const std::uint32_t t1 = k + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) +
                               ((e & f) ^ (~e & g)) + SHA256_ROUND[i] + w[i];
      const std::uint32_t t2 =
          (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      k = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // The working variables are added back into h, which carries the state to the next block.
    const std::array<std::uint32_t, 8> add = {a, b, c, d, e, f, g, k};
    for (std::size_t i = 0; i < 8; ++i) h[i] += add[i];
  }

  std::string hex;
  for (std::uint32_t word : h) {
    char part[9];
    // part holds 8 hex digits and the terminating NUL.
    std::snprintf(part, sizeof part, "%08x", word);
    hex += part;
  }
  return hex;
}

// --- The canonical text -------------------------------------------------------------------------

// A text in double quotes; a quote, a backslash and every byte outside printable ASCII escaped, so that no
// two texts look alike.
std::string quoted(std::string_view text) {
  // Example: a"b gives "a\"b", and the UTF-8 bytes C3 A9 give "\xc3\xa9".
  std::string out = "\"";
  // Reading bytes as unsigned char makes bytes of 0x80 and up compare as large, so they are
  // escaped.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escape[5];
      // The escape is 4 characters plus a NUL, which fits the 5-byte buffer.
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A text that the record refers to where the program stores it: absent when it refers to nothing.
std::string referred(std::string_view text) { return text.data() == nullptr ? "absent" : quoted(text); }

// An empty but present text prints as "", so it never looks like an absent one.
std::string optional_text(const std::optional<std::string>& text) { return text ? quoted(*text) : "absent"; }

std::string flag(bool on) { return on ? "on" : "off"; }

template <class T, class Show>
std::string list_text(const std::vector<T>& items, Show show) {
  std::string out = "[";
  // The separator goes before every item but the first: {"a","b"} gives ["a", "b"].
  for (std::size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : ", ") + show(items[i]);
  return out + "]";
}

std::string texts(const std::vector<std::string>& items) { return list_text(items, quoted); }

template <class V, class Show>
std::string map_text(const std::map<std::string, V>& items, Show show) {
  std::string out = "{";
  // Only "{" is written before the first entry, so a size of 1 marks the first entry; each entry
  // grows the text past that.
  for (const auto& [key, value] : items)
    out += (out.size() == 1 ? "" : ", ") + quoted(key) + ": " + show(value);
  return out + "}";
}

// A scope value is a map, shown with its keys in the map's iteration order.
std::string scope_value(const shell::ScopeValue& value) { return map_text(value, quoted); }

std::string scopes(const std::vector<shell::ScopeValue>& values) { return list_text(values, scope_value); }

std::string optional_scopes(const std::optional<std::vector<shell::ScopeValue>>& values) {
  return values ? scopes(*values) : "absent";
}

// Shows a set as its identifier, description and member list on one line.
std::string permission_set(const shell::PermissionSet& set) {
  return quoted(set.identifier) + " description " + quoted(set.description) + " members " +
         texts(set.permissions);
}

// Collects the text line by line; a section heading sits at indent 0 and every field after it at
// indent 2 until the next section.
class Dump {
 public:
  // Each line starts with indent_ spaces and ends with a newline.
  void line(std::string_view text) { out_.append(indent_, ' ').append(text).append("\n"); }
  void field(std::string_view name, const std::string& value) { line(std::string(name) + " " + value); }
  // Because section resets the indent, fields written before any section would sit at indent 0.
  void section(std::string_view name) {
    indent_ = 0;
    line(name);
    indent_ = 2;
  }
  const std::string& text() const { return out_; }

 private:
  std::string out_;
  std::size_t indent_ = 0;
};

// The sections come out as identity, app, build, bundle and plugins; the golden text is compared
// line by line, so this order is part of the format.
void dump_config(Dump& d, const shell::AppConfig& config) {
  d.section("identity");
  d.field("product_name", quoted(config.identity.product_name));
  d.field("version", quoted(config.identity.version));
  d.field("identifier", quoted(config.identity.identifier));

  d.section("app");
  // One list entry per window: label, URL and whether it is created.
  d.field("windows", list_text(config.app.windows, [](const shell::WindowConfig& w) {
            return quoted(w.label) + " " + quoted(w.url) + " create " + flag(w.create);
          }));
  d.field("freeze_prototype", flag(config.app.freeze_prototype));
  d.field("content_security_policy", optional_text(config.app.content_security_policy));
  d.field("tray_icon", optional_text(config.app.tray_icon));

  d.section("build");
  // The frontend location is printed as the text url::url_text gives for it.
  d.field("frontend_location", quoted(url::url_text(config.build.frontend_location)));
  d.field("dev_url", optional_text(config.build.dev_url));

  const shell::PackagingSettings& p = config.bundle.packaging;
  // A point prints as "x y".
  auto point = [](const shell::Point2& at) { return std::to_string(at.x) + " " + std::to_string(at.y); };
  d.section("bundle");
  d.field("icon_paths", texts(config.bundle.icon_paths));
  d.field("macos_minimum_system_version", quoted(p.macos_minimum_system_version));
  d.field("macos_hardened_runtime", flag(p.macos_hardened_runtime));
  d.field("dmg_window_size",
          std::to_string(p.dmg_window_size.width) + " " + std::to_string(p.dmg_window_size.height));
  d.field("dmg_app_position", point(p.dmg_app_position));
  d.field("dmg_applications_folder_position", point(p.dmg_applications_folder_position));
  d.field("dmg_background", optional_text(p.dmg_background));
  d.field("dmg_window_position", p.dmg_window_position ? point(*p.dmg_window_position) : "absent");
  d.field("ios_minimum_system_version", quoted(p.ios_minimum_system_version));
  d.field("android_min_sdk_version", std::to_string(p.android_min_sdk_version));
  d.field("android_version_code",
          p.android_version_code ? std::to_string(*p.android_version_code) : "absent");
  d.field("rpm_release", quoted(p.rpm_release));
  d.field("rpm_epoch", std::to_string(p.rpm_epoch));

  // The plugins map goes on the section line itself, with no fields under it.
  d.section("plugins " + map_text(config.plugins, quoted));
}

// Each manifest gets its own section, headed by its quoted key.
void dump_manifest(Dump& d, const std::string& key, const shell::Manifest& manifest) {
  d.section("manifest " + quoted(key));
  d.field("default_permission",
          manifest.default_permission ? permission_set(*manifest.default_permission) : "absent");
  d.field("global_scope_schema", optional_text(manifest.global_scope_schema));
  d.field("permission_sets", map_text(manifest.permission_sets, permission_set));
  // Each permission takes one field line that holds every value, absent ones written "absent".
  for (const auto& [id, permission] : manifest.permissions) {
    d.field("permission " + quoted(id),
            "identifier " + quoted(permission.identifier) + " allow " + texts(permission.commands_allow) +
                " deny " + texts(permission.commands_deny) + " scope_allow " +
                optional_scopes(permission.scope_allow) + " scope_deny " +
                optional_scopes(permission.scope_deny) + " version " +
                (permission.version ? std::to_string(*permission.version) : "absent") + " description " +
                optional_text(permission.description) + " platforms " +
                (permission.platforms ? texts(*permission.platforms) : "absent"));
  }
}

// The text runs config, package, icons, capabilities, manifests, page assets and plugin page
// scripts.
std::string dump(const ConfigRecord& record) {
  Dump d;
  dump_config(d, record.config);

  const shell::PackageInfo& package = record.package;
  d.section("package");
  d.field("name", quoted(package.name));
  d.field("version", "major " + std::to_string(package.version.major) + " minor " +
                         std::to_string(package.version.minor) + " patch " +
                         std::to_string(package.version.patch) + " pre_release " +
                         texts(package.version.pre_release) + " build_metadata " +
                         texts(package.version.build_metadata));
  d.field("authors", referred(package.authors));
  d.field("description", referred(package.description));
  d.field("package_name", referred(package.package_name));

  // An image prints as "W by H, N bytes, sha256 <64 hex digits>"; its pixels appear only through
  // the digest.
  auto image = [](const shell::Image& i) {
    return std::to_string(i.width) + " by " + std::to_string(i.height) + ", " +
           std::to_string(i.rgba.size()) + " bytes, sha256 " + sha256_hex(i.rgba);
  };
  // The app icon may be absent, but the window icon is always printed.
  d.section("app_icon " + (record.app_icon ? image(*record.app_icon) : "absent"));
  d.section("window_icon " + image(record.window_icon));

  const shell::ResolvedCapabilities& granted = record.access.capabilities;
  d.section("capabilities");
  d.field("allowed_commands", map_text(granted.allowed_commands, texts));
  d.field("denied_commands", map_text(granted.denied_commands, texts));
  d.field("command_scopes", map_text(granted.command_scopes, scopes));
  d.field("global_scopes", map_text(granted.global_scopes, scopes));
  // One manifest section per key, in the map's iteration order.
  for (const auto& [key, manifest] : record.access.manifests) dump_manifest(d, key, manifest);

  // Each page asset shows its size and the digest of its bytes.
  d.section("page_assets " + map_text(record.assets.files, [](const std::vector<std::uint8_t>& bytes) {
              return std::to_string(bytes.size()) + " bytes, sha256 " + sha256_hex(bytes);
            }));
  d.section("plugin_page_scripts " +
            (record.plugin_page_scripts ? texts(*record.plugin_page_scripts) : "absent"));
  return d.text();
}

}  // namespace
}  // namespace pomelark

int main() {
  // The record is built with empty page assets, as in the unit tests.
  const std::string text = pomelark::dump(pomelark::build_config_record(pomelark::shell::PageAssets{}));
  // The bytes are written as they are, with nothing added after the final newline.
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
