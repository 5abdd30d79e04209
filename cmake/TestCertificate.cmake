# A self-signed certificate for the host of an https origin, made once per build tree with openssl.
function(pomelark_make_test_certificate site dir)
  if(NOT site MATCHES "^https://(\\[[^]]*\\]|[^:/]+)")
    message(FATAL_ERROR "POMELARK_SITE is not an https origin: ${site}")
  endif()
  set(host "${CMAKE_MATCH_1}")
  if(EXISTS "${dir}/site.crt" AND EXISTS "${dir}/site.key")
    return()
  endif()
  if(host MATCHES "^[0-9.]+$")
    set(san "IP:${host}")
  else()
    set(san "DNS:${host}")
  endif()
  find_program(OPENSSL openssl REQUIRED)
  file(MAKE_DIRECTORY "${dir}")
  execute_process(
    COMMAND "${OPENSSL}" req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=${host}"
            -addext "subjectAltName=${san}" -keyout "${dir}/site.key" -out "${dir}/site.crt"
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "openssl could not make the test certificate: ${error}")
  endif()
endfunction()
