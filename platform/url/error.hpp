// The failure of a URL parse.
#pragma once

#include <string_view>

namespace pomelark::url {

// Why a parse failed: a short static text, mostly the standard's name for the validation error that made the
// parse fail (https://url.spec.whatwg.org/#validation-error), such as "missing-scheme-non-relative-URL".
struct UrlError {
  std::string_view name;
};

}  // namespace pomelark::url
