# POMELARK_MAINTAINER, checked when cmake runs: the packages' contact (the .deb's Maintainer, the .rpm's
# Packager and changelog author) in the form that Debian Policy 5.6.2 asks for, "Name <address>". A value of
# another form stops cmake with one line that names the setting, the value and what is wrong, as a bad
# POMELARK_SITE does; lintian would otherwise reject the package as malformed-contact or bogus-mail-host.

# An address as packages carry one: a plain local part, then a host name of two labels or more.
set(POMELARK_MAINTAINER_ADDRESS
    "^[A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@([A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?\\.)+[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?$")

# Stops cmake unless `maintainer` is "Name <address>". Works in script mode too (cmake -P).
function(pomelark_check_maintainer maintainer)
  set(problem "")
  if(maintainer MATCHES "[\t\n\r]")
    set(problem "it holds a tab or a line break")
  elseif(NOT maintainer MATCHES "^(.*) <([^<>]*)>$")
    set(problem "it does not end with \" <address>\"")
  else()
    set(name "${CMAKE_MATCH_1}")
    set(address "${CMAKE_MATCH_2}")
    string(STRIP "${name}" stripped)
    if(stripped STREQUAL "")
      set(problem "it names no one before the address")
    # Characters that a mail parser reads as the address line's syntax, not as part of a name. A full
    # stop ("Jane Q. Doe") is left in: Debian takes it.
    elseif(name MATCHES "[][()<>,;:@\\\"]")
      set(problem "its name holds \"${CMAKE_MATCH_0}\", which an address line reads as syntax")
    elseif(NOT address MATCHES "${POMELARK_MAINTAINER_ADDRESS}")
      set(problem "\"${address}\" is not a mail address such as jane@example.org")
    endif()
  endif()
  if(problem)
    # One line, whatever the value holds; indented, so that cmake prints it as it is instead of wrapping it.
    string(REPLACE "\t" "\\t" shown "${maintainer}")
    string(REPLACE "\n" "\\n" shown "${shown}")
    string(REPLACE "\r" "\\r" shown "${shown}")
    message(FATAL_ERROR " POMELARK_MAINTAINER \"${shown}\" is not \"Name <address>\": ${problem}")
  endif()
endfunction()
