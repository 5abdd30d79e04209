// UTS #46 processing of domains, the one place where ICU enters: https://www.unicode.org/reports/tr46/
#pragma once

#include <string>
#include <string_view>

namespace pomelark::url {

// The standard's beStrict flag of "domain to ASCII" (https://url.spec.whatwg.org/#concept-domain-to-ascii).
// URL parsing always uses BeStrict::no.
enum class BeStrict : bool { no, yes };

// UTS #46 ToASCII with the options that the URL Standard sets for `be_strict` (CheckHyphens,
// UseSTD3ASCIIRules and VerifyDnsLength follow it; CheckBidi and CheckJoiners on; nontransitional
// processing). `domain` is well-formed UTF-8. Appends the result to `out` and returns true, or returns false
// when UTS #46 reports an error. Thread-safe.
bool uts46_to_ascii(std::string_view domain, BeStrict be_strict, std::string& out);

}  // namespace pomelark::url
