# cmake -DCHECKER=<the site checker> -P site_check_test.cmake
#
# Each row runs cmake on this file again with ROW_SITE set, as a configuration would check POMELARK_SITE: a bad
# value must stop cmake with its one line, a good one gives the host and origin that the URL parser reads.
include(${CMAKE_CURRENT_LIST_DIR}/../../config/SiteCheck.cmake)

if(DEFINED ROW_SITE)
  pomelark_check_site("${ROW_SITE}" "${CHECKER}" row)
  message(NOTICE "host=${row_HOST} origin=${row_ORIGIN}")
  return()
endif()

set(failures 0)

function(check_row site)
  execute_process(COMMAND ${CMAKE_COMMAND} "-DROW_SITE=${site}" -DCHECKER=${CHECKER} -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE status ERROR_VARIABLE said)
  set(status ${status} PARENT_SCOPE)
  set(said "${said}" PARENT_SCOPE)
endfunction()

function(fail site what)
  message(NOTICE "FAILED: POMELARK_SITE \"${site}\": ${what}")
  math(EXPR count "${failures} + 1")
  set(failures ${count} PARENT_SCOPE)
endfunction()

# A bad value: cmake stops, and its error is this one line (under cmake's own header, indented).
macro(bad site what)
  check_row("${site}")
  set(line "POMELARK_SITE \"${site}\" is not an https origin: ${what}")
  if(status EQUAL 0)
    fail("${site}" "taken, expected: ${line}")
  else()
    string(FIND "${said}" "\n   ${line}\n" at)
    if(at EQUAL -1)
      fail("${site}" "expected the line\n  ${line}\ngot\n${said}")
    endif()
  endif()
endmacro()

# A good value, read as the program will read it.
macro(good site host origin)
  check_row("${site}")
  if(NOT status EQUAL 0 OR NOT said STREQUAL "host=${host} origin=${origin}\n")
    fail("${site}" "expected host ${host} and origin ${origin}, got (${status})\n${said}")
  endif()
endmacro()

bad("https://app.example/" "it ends with \"/\"")
bad("https://app.example:8443/" "it ends with \"/\"")
bad("https://app.example/app" "it has a path (\"/app\")")
bad("https://app.example?lang=en" "it has a query (\"?\")")
bad("https://app.example#top" "it has a fragment (\"#\")")
bad("https://app.example?" "it has a query (\"?\")")
bad("https://user:secret@app.example" "it holds a user name or password")
bad("https://@app.example" "it holds a user name or password")
bad("https://app.example:443" "it names port 443, the default of https: leave the port out")
bad("https://app.example:" "its port is empty")
bad("http://app.example" "its scheme is \"http\", not \"https\"")
bad("wss://app.example" "its scheme is \"wss\", not \"https\"")
bad("https:app.example" "it does not start with \"https://\"")
bad("https:///app.example" "it has more than two \"/\" before its host")
bad(" https://app.example" "it holds white space or a control character")
bad("https://app.\texample" "it holds white space or a control character")
bad("app.example" "it is not a URL (missing-scheme-non-relative-URL)")
bad("" "it is not a URL (missing-scheme-non-relative-URL)")
bad("https://app.example:99999" "it is not a URL (port-out-of-range)")
bad("https://exa mple.com" "it holds white space or a control character")
bad("https://app%.example" "it is not a URL (domain-invalid-code-point)")

good("https://app.example" "app.example" "https://app.example")
good("https://127.0.0.6:8443" "127.0.0.6" "https://127.0.0.6:8443")
good("HTTPS://App.EXAMPLE" "app.example" "https://app.example")
good("https://Bücher.Example:8443" "xn--bcher-kva.example" "https://xn--bcher-kva.example:8443")
good("https://0x7f.1" "127.0.0.1" "https://127.0.0.1")
good("https://[0:0::1]:8443" "[::1]" "https://[::1]:8443")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} rows of the site check failed")
endif()
message(NOTICE "every row of the site check passed")
