/*
 * Reads the RLIMIT_NOFILE soft and hard limits and turns each into a size_t through size_of;
 * raise_descriptor_limit lifts the soft limit toward the capped hard limit, and descriptor_limit
 * only reports it.
 */
#include "platform/runtime/descriptor_limit.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>

namespace pomelark::runtime {

namespace {

std::size_t size_of(rlim_t limit) {
  if (limit == RLIM_INFINITY || limit > SIZE_MAX) return SIZE_MAX;
  return static_cast<std::size_t>(limit);
}

}  // namespace

std::size_t raise_descriptor_limit(std::size_t cap) {
  rlimit limit = {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return SIZE_MAX;
  // With hard 524,288, soft 1,024 and cap 65,536, wanted is 65,536; a soft limit already at or
  // above wanted is returned unchanged, so the limit never drops.
  const std::size_t wanted = std::min(size_of(limit.rlim_max), cap);
  if (size_of(limit.rlim_cur) >= wanted) return size_of(limit.rlim_cur);
  rlimit raised = limit;
  raised.rlim_cur = static_cast<rlim_t>(wanted);
  if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return size_of(limit.rlim_cur);
  return wanted;
}

std::size_t descriptor_limit() {
  rlimit limit = {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return SIZE_MAX;
  return size_of(limit.rlim_cur);
}

}  // namespace pomelark::runtime
