/*
 * Computes the CRC-32 from a 256-entry table built at compile time, so no run-time set-up is
 * needed. Each input byte selects a table entry through the low 8 bits of the running value.
 * crc32Update undoes and reapplies the final complement so runs can be chained, and crc32Hex
 * formats the result.
 */
#include "config/crc32.h"

#include <array>

namespace kestrel {

namespace {

constexpr std::array<std::uint32_t, 256> makeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr auto kTable = makeTable();

}  // namespace

std::uint32_t crc32Update(std::uint32_t crc, std::string_view data) {
    std::uint32_t c = ~crc;
    for (char ch : data) c = kTable[(c ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (c >> 8);
    return ~c;
}

std::uint32_t crc32(std::string_view data) {
    return crc32Update(0, data);
}

std::string crc32Hex(std::string_view data) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const std::uint32_t v = crc32(data);
    std::string out(8, '0');
    // Most significant nibble first: i = 0 takes bits 28 to 31, so 0x0000ABCD becomes "0000ABCD".
    for (int i = 0; i < 8; ++i) out[i] = kDigits[(v >> (28 - 4 * i)) & 0xF];
    return out;
}

}  // namespace kestrel
