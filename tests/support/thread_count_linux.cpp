/*
 * Counts the process's threads and open descriptors as entries of its own folders under
 * /proc/self.
 */
#include <filesystem>
#include <iterator>

#include "support/thread_count.h"

namespace velotrand::testing {

namespace {

// directory_iterator leaves out `.` and `..`, so the count needs no correction for them.
std::size_t entries(const char* folder) {
  const std::filesystem::directory_iterator listing(folder);
  return static_cast<std::size_t>(std::distance(begin(listing), end(listing)));
}

}  // namespace

std::optional<std::size_t> ThreadCount() { return entries("/proc/self/task"); }

// Less the one that lists the folder.
std::optional<std::size_t> OpenDescriptorCount() { return entries("/proc/self/fd") - 1; }

}  // namespace velotrand::testing
