#pragma once

#include <cstddef>
#include <optional>

namespace velotrand::testing {

// How many threads the test program runs now; empty where it cannot be told.
std::optional<std::size_t> ThreadCount();

// How many files, sockets and other descriptors the test program holds open; empty
// where it cannot be told.
std::optional<std::size_t> OpenDescriptorCount();

}  // namespace velotrand::testing
