/*
 * Builds the page-call script by filling PAGE_CALL_TEMPLATE with the site's origin text, quoted as
 * a script string, and the checked sign-in code.
 */
#include "src/bridge/page_call.hpp"

#include "src/bridge/text_template.hpp"
#include "src/main_window/page_script.hpp"

namespace pomelark::bridge {

std::string page_call(const url::ParsedUrl& site_url, const SignInCode& sign_in_code) {
  const std::string site_origin = url::origin_text(url::origin_of(site_url));
  return fill_template(PAGE_CALL_TEMPLATE, {quote_script_string(site_origin), sign_in_code.text()});
}

}  // namespace pomelark::bridge
