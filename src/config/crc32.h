// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial value all ones, final
// complement). It names a site (siteId) and so its listing cache file: it must never change.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrel {

std::uint32_t crc32(std::string_view data);
// Continues a running CRC: crc32Update(crc32Update(0, a), b) == crc32(a + b).
std::uint32_t crc32Update(std::uint32_t crc, std::string_view data);
// 8 upper-case hexadecimal digits, for example "CBF43926".
std::string crc32Hex(std::string_view data);

}  // namespace kestrel
