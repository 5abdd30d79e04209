# Install steps that need the prefix of the install itself, which is known only when `cmake --install`
# (with its --prefix) or CPack (/usr) runs: packaging/CMakeLists.txt includes this file in the install
# script. DESTDIR, when set, is the staging folder in front of that prefix.
#
# An install script runs under CMake's oldest policies, which would read "@exec@" below as a variable.
cmake_policy(VERSION 3.25)

# The installed path of `path`, an install destination (relative to the prefix, or absolute).
function(pomelark_installed_path var path)
  if(IS_ABSOLUTE "${path}")
    set(${var} "${path}" PARENT_SCOPE)
  else()
    set(${var} "${CMAKE_INSTALL_PREFIX}/${path}" PARENT_SCOPE)
  endif()
endfunction()

# `path` as one argument of a desktop entry's Exec line. A path that holds a character the line reserves
# (a space in a home folder's name, say) is put in double quotes, with ", `, $ and \ escaped inside; then
# every backslash is escaped once more, as in any string value of the entry, and "%" is written "%%" so
# that the launcher reads no field code in it.
function(pomelark_desktop_exec_argument var path)
  if(path MATCHES "[\n\r]")
    message(FATAL_ERROR "A desktop entry cannot name a program whose path holds a line break: ${path}")
  endif()
  if(path MATCHES "[ \t\"'\\<>~|&;$*?#()`]")
    string(REPLACE "\\" "\\\\" path "${path}")
    string(REPLACE "\"" "\\\"" path "${path}")
    string(REPLACE "`" "\\`" path "${path}")
    string(REPLACE "$" "\\$" path "${path}")
    set(path "\"${path}\"")
  endif()
  string(REPLACE "\\" "\\\\" path "${path}")
  string(REPLACE "%" "%%" path "${path}")
  set(${var} "${path}" PARENT_SCOPE)
endfunction()

# Installs the desktop entry `entry` (whose Exec value is "@exec@") into `entries_dir`, its Exec naming the
# program `program_file` in `program_dir` by its full path: a launcher that names only the file works only
# where that folder is on PATH, and ~/.local/bin is not in every session.
function(pomelark_install_desktop_entry entry entries_dir program_dir program_file)
  pomelark_installed_path(program "${program_dir}/${program_file}")
  pomelark_desktop_exec_argument(exec "${program}")
  file(READ "${entry}" text)
  string(REPLACE "@exec@" "${exec}" text "${text}")
  # Written beside the template and installed from there, so that it gets an installed file's mode, is
  # listed in install_manifest.txt and shown as installed; then removed, so that an install as root leaves
  # nothing of root's in the build tree.
  cmake_path(GET entry FILENAME name)
  string(REGEX REPLACE "\\.in$" "" name "${name}")
  set(staged "${entry}.installing/${name}")
  file(WRITE "${staged}" "${text}")
  pomelark_installed_path(destination "${entries_dir}")
  file(INSTALL DESTINATION "${destination}" TYPE FILE FILES "${staged}")
  file(REMOVE_RECURSE "${entry}.installing")
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# Stripped, the program also loses its .comment section (the compilers' version strings), as dh_strip
# takes it from Debian's own packages: nothing reads it. `strip` is the strip program of the build.
function(pomelark_strip_comment strip program_dir program_file)
  if(NOT CMAKE_INSTALL_DO_STRIP)
    return()
  endif()
  pomelark_installed_path(program "${program_dir}/${program_file}")
  execute_process(COMMAND "${strip}" --remove-section=.comment "$ENV{DESTDIR}${program}"
                  COMMAND_ERROR_IS_FATAL ANY)
endfunction()
