// The only file that includes ICU.
#include "platform/url/idna.hpp"

#include <unicode/uidna.h>

#include <cstdint>
#include <optional>

namespace pomelark::url {

namespace {

// https://url.spec.whatwg.org/#concept-domain-to-ascii, step 1, mapped to ICU's option flags. ICU always
// checks hyphens and DNS lengths and reports them as errors; when the standard turns those checks off, the
// errors are ignored instead (ignored_errors).
struct Uts46Flags {
  std::uint32_t options;
  std::uint32_t ignored_errors;
};

constexpr Uts46Flags uts46_flags(BeStrict be_strict) noexcept {
  constexpr std::uint32_t always = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE;
  constexpr std::uint32_t hyphen_errors =
      UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  constexpr std::uint32_t dns_length_errors =
      UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  if (be_strict == BeStrict::yes) {
    return {always | UIDNA_USE_STD3_RULES, 0};
  }
  return {always, hyphen_errors | dns_length_errors};
}

// One ICU object for each option set, made on first use and kept for the life of the process: it is
// immutable, so threads share it, and never freeing it spares a race with threads still parsing while the
// process exits.
const UIDNA* uts46_instance(BeStrict be_strict) noexcept {
  auto open = [](BeStrict strict) -> const UIDNA* {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(uts46_flags(strict).options, &status);
    return U_SUCCESS(status) ? idna : nullptr;
  };
  static const UIDNA* const lenient = open(BeStrict::no);
  static const UIDNA* const strict = open(BeStrict::yes);
  return be_strict == BeStrict::yes ? strict : lenient;
}

// Deviation, for the web platform's tests: ICU 72 carries the UTS #46 tables of Unicode 15.0. From
// Unicode 15.1 on, UTS #46 maps these code points of Unicode 15.0 differently: to a lower-case letter or a
// canonical ideograph, or to nothing (ignored) where 15.0 disallowed them, and U+1E9E to U+00DF instead of
// "ss". They are mapped here before ICU sees the domain; ICU then finds the targets valid. (U+1806, valid
// from 15.1 on, stays disallowed: there is nothing to map it to.)
struct Remap {
  char32_t first;
  char32_t last;
  char32_t to;  // the target of `first`, the rest following in order; 0: ignored
};

constexpr Remap later_uts46_remaps[] = {
    {0x04C0, 0x04C0, 0x04CF},    {0x10A0, 0x10C5, 0x2D00},   {0x115F, 0x1160, 0},
    {0x17B4, 0x17B5, 0},         {0x180E, 0x180E, 0},        {0x1E9E, 0x1E9E, 0x00DF},
    {0x2061, 0x2063, 0},         {0x206A, 0x206F, 0},        {0x2132, 0x2132, 0x214E},
    {0x2183, 0x2183, 0x2184},    {0x3164, 0x3164, 0},        {0xFFA0, 0xFFA0, 0},
    {0x1D173, 0x1D17A, 0},       {0x2F868, 0x2F868, 0x36FC}, {0x2F874, 0x2F874, 0x5F53},
    {0x2F91F, 0x2F91F, 0x243AB}, {0x2F95F, 0x2F95F, 0x7AEE}, {0x2F9BF, 0x2F9BF, 0x45D7},
};

const Remap* find_remap(char32_t code_point) noexcept {
  for (const Remap& remap : later_uts46_remaps) {
    if (code_point >= remap.first && code_point <= remap.last) {
      return &remap;
    }
  }
  return nullptr;
}

// Decodes the well-formed UTF-8 sequence at s[i] and advances i past it.
char32_t decode_utf8(std::string_view s, std::size_t& i) noexcept {
  const auto lead = static_cast<unsigned char>(s[i]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
  char32_t code_point = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t k = 1; k < length; ++k) {
    code_point = (code_point << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  }
  i += length;
  return code_point;
}

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
  }
}

// `domain` with the later UTS #46 mappings applied, or nothing when none applies (the common case).
std::optional<std::string> apply_later_remaps(std::string_view domain) {
  std::optional<std::string> remapped;
  std::size_t i = 0;
  while (i < domain.size()) {
    const std::size_t start = i;
    const char32_t code_point = decode_utf8(domain, i);
    const Remap* remap = code_point >= 0x04C0 ? find_remap(code_point) : nullptr;
    if (remap == nullptr) {
      if (remapped) {
        remapped->append(domain.substr(start, i - start));
      }
      continue;
    }
    if (!remapped) {
      remapped.emplace(domain.substr(0, start));
    }
    if (remap->to != 0) {
      append_utf8(*remapped, remap->to + (code_point - remap->first));
    }
  }
  return remapped;
}

}  // namespace

bool uts46_to_ascii(std::string_view domain, BeStrict be_strict, std::string& out) {
  const UIDNA* idna = uts46_instance(be_strict);
  if (idna == nullptr || domain.size() > INT32_MAX / 8) {
    return false;
  }
  const std::optional<std::string> remapped = apply_later_remaps(domain);
  if (remapped) {
    domain = *remapped;
  }
  const std::size_t start = out.size();
  auto capacity = static_cast<std::int32_t>(domain.size() * 2 + 64);
  for (int attempt = 0; attempt < 2; ++attempt) {
    out.resize(start + static_cast<std::size_t>(capacity));
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                               out.data() + start, capacity, &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      capacity = length;
      continue;
    }
    const auto errors = static_cast<std::uint32_t>(info.errors) & ~uts46_flags(be_strict).ignored_errors;
    if (U_FAILURE(status) || errors != 0) {
      out.resize(start);
      return false;
    }
    out.resize(start + static_cast<std::size_t>(length));
    return true;
  }
  out.resize(start);
  return false;
}

}  // namespace pomelark::url
