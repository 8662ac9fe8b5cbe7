// TBlowFish: the Blowfish block cipher as published (64-bit blocks, 16 rounds, P-array and
// S-boxes initialised from the digits of pi). A block is read as two big-endian 32-bit halves.
// Key set-up accepts keys of 8..65 bytes; any other length leaves the initial tables in place,
// so a bad key degrades to a known fixed schedule instead of failing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrel {

class TBlowFish {
  public:
    static constexpr std::size_t kBlockSize = 8;
    static constexpr std::size_t kMinKeyLength = 8;
    static constexpr std::size_t kMaxKeyLength = 65;

    TBlowFish();  // initial tables, no key

    // Resets to the initial tables, then mixes the key in when its length is 8..65 bytes.
    // Returns false when the key was discarded for its length.
    bool setKey(std::string_view key);

    void encipher(std::uint32_t& left, std::uint32_t& right) const;
    void decipher(std::uint32_t& left, std::uint32_t& right) const;
    void encipherBlock(unsigned char* block) const;  // 8 bytes in place
    void decipherBlock(unsigned char* block) const;

    // Electronic code book over whole blocks; len must be a multiple of 8.
    void encipherBuffer(unsigned char* data, std::size_t len) const;
    void decipherBuffer(unsigned char* data, std::size_t len) const;

  private:
    std::uint32_t f(std::uint32_t x) const;
    void resetTables();

    std::array<std::uint32_t, 18> p_{};
    std::array<std::array<std::uint32_t, 256>, 4> s_{};
};

}  // namespace kestrel
