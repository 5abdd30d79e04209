// How many descriptors the process may have open at once (RLIMIT_NOFILE).
#pragma once

#include <cstddef>

namespace pomelark::runtime {

// The highest soft limit that raise_descriptor_limit sets. Desktops start programs with a soft limit
// of 1,024 and a hard limit from 4,096 to 524,288 or more. 65,536 is many times what the window, its
// web view and the sign-in bridge ever hold; going higher would buy nothing and make dearer everything
// that walks the whole descriptor table (a child process that closes every possible descriptor before
// it runs another program, a scan of /proc/self/fd).
inline constexpr std::size_t DESCRIPTOR_LIMIT_CAP = 65536;

// Raises the soft limit on open descriptors to the hard limit, or to `cap` when the hard limit is
// higher; never lowers it. Gives the soft limit in force afterwards (unchanged when raising failed).
// Meant for the start of the process, before anything else counts on the limit.
std::size_t raise_descriptor_limit(std::size_t cap = DESCRIPTOR_LIMIT_CAP);

// The soft limit on open descriptors in force now; SIZE_MAX when there is none.
std::size_t descriptor_limit();

}  // namespace pomelark::runtime
