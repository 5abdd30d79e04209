# POMELARK_SITE, checked when cmake runs: a value that is no https origin stops the configuration with one line
# that names the setting, the value and what is wrong. The check is the project's own URL parser, built here
# into a small program (site_check.cpp), so the host that cmake gets (for the description, the test
# certificate) is the host the program itself will see: an internationalised domain in its "xn--" form, IPv4
# in dotted decimal.
set(POMELARK_SITE_CHECK_DIR ${CMAKE_CURRENT_LIST_DIR})

# The checker program, built once for each version of its sources and the parser's (and each compiler), and
# kept in the build tree, so a re-configure only runs it: `out` names the program.
function(pomelark_site_checker out)
  file(GLOB parser_sources ${PROJECT_SOURCE_DIR}/platform/url/*.cpp)
  file(GLOB parser_headers ${PROJECT_SOURCE_DIR}/platform/url/*.hpp)
  set(sources ${POMELARK_SITE_CHECK_DIR}/site_check.cpp ${parser_sources})
  set(fingerprint "${CMAKE_CXX_COMPILER} ${CMAKE_CXX_FLAGS}")
  foreach(file IN LISTS sources parser_headers)
    file(SHA256 ${file} digest)
    string(APPEND fingerprint "\n${file} ${digest}")
  endforeach()
  string(SHA256 key "${fingerprint}")
  string(SUBSTRING "${key}" 0 16 key)
  set(checker ${CMAKE_BINARY_DIR}/site_check/site_check-${key})
  if(NOT EXISTS ${checker})
    file(GLOB stale ${CMAKE_BINARY_DIR}/site_check/site_check-*)
    if(stale)
      file(REMOVE ${stale})
    endif()
    find_package(ICU REQUIRED COMPONENTS uc)
    message(STATUS "Building the POMELARK_SITE checker")
    try_compile(built ${CMAKE_BINARY_DIR}/site_check/build
      SOURCES ${sources}
      CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${PROJECT_SOURCE_DIR}"
      LINK_LIBRARIES ICU::uc
      CXX_STANDARD 20
      CXX_STANDARD_REQUIRED ON
      OUTPUT_VARIABLE log
      COPY_FILE ${checker})
    if(NOT built)
      message(FATAL_ERROR "The POMELARK_SITE checker did not build:\n${log}")
    endif()
  endif()
  set(${out} ${checker} PARENT_SCOPE)
endfunction()

# Checks `site` with `checker` (from pomelark_site_checker). When it is an https origin, sets `prefix`_HOST (its
# host as the parser serialises it) and `prefix`_ORIGIN (its origin's text) in the caller; otherwise stops.
# Works in script mode too (cmake -P), given a checker that is built already.
function(pomelark_check_site site checker prefix)
  execute_process(COMMAND ${checker} "${site}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE error)
  string(STRIP "${output}" output)
  if(status EQUAL 1)
    # Indented, so that cmake prints it as it is, one line, instead of wrapping it.
    message(FATAL_ERROR " POMELARK_SITE \"${site}\" is not an https origin: ${output}")
  elseif(NOT status EQUAL 0)
    message(FATAL_ERROR "The POMELARK_SITE checker ${checker} failed (${status}): ${error}")
  endif()
  # A host may hold ";", so the two lines are not read as a list.
  string(FIND "${output}" "\n" line_end)
  string(SUBSTRING "${output}" 0 ${line_end} host)
  math(EXPR origin_start "${line_end} + 1")
  string(SUBSTRING "${output}" ${origin_start} -1 origin)
  set(${prefix}_HOST "${host}" PARENT_SCOPE)
  set(${prefix}_ORIGIN "${origin}" PARENT_SCOPE)
endfunction()

# POMELARK_SITE as the build uses it: sets POMELARK_SITE_CHECKER (the checker program), POMELARK_SITE_HOST and
# POMELARK_SITE_ORIGIN in the caller, or stops cmake. POMELARK_TEST_ONLY_UNCHECKED_SITE takes the value as it
# is, host and origin being the whole text: only for a test that builds a program whose site start-up refuses.
function(pomelark_take_site)
  pomelark_site_checker(checker)
  set(POMELARK_SITE_CHECKER ${checker} PARENT_SCOPE)
  if(POMELARK_TEST_ONLY_UNCHECKED_SITE)
    message(STATUS "POMELARK_SITE is not checked (POMELARK_TEST_ONLY_UNCHECKED_SITE): ${POMELARK_SITE}")
    set(POMELARK_SITE_HOST "${POMELARK_SITE}" PARENT_SCOPE)
    set(POMELARK_SITE_ORIGIN "${POMELARK_SITE}" PARENT_SCOPE)
    return()
  endif()
  pomelark_check_site("${POMELARK_SITE}" ${checker} site)
  set(POMELARK_SITE_HOST "${site_HOST}" PARENT_SCOPE)
  set(POMELARK_SITE_ORIGIN "${site_ORIGIN}" PARENT_SCOPE)
endfunction()
