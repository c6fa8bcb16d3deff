#pragma once

#include <cstdint>
#include <string_view>

namespace velotrand::report {

// The CRC-32 that zip archives carry for each entry (reflected polynomial 0xEDB88320).
std::uint32_t Crc32(std::string_view data);

}  // namespace velotrand::report
