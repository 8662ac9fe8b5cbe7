// TCipher: the stored-string form that keeps server access values out of plain sight.
// Stored form: the cipher byte count in decimal, at least four digits, then each cipher byte
// as two upper-case hexadecimal digits. Blowfish in ECB mode, zero padding to 8 bytes, with a
// 55-byte key drawn from a fixed seed through our own generator, so every installation reads
// every other's files. The key and seed must never change once files exist.
// Plain texts longer than 1024 bytes are refused (false, empty output), never truncated.
// Invalid stored text deciphers to "". Lower-case hexadecimal is not accepted: callers that
// read case-folded text upper-case it first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "config/Blowunit.h"

namespace kestrel {

class TCipher : public TBlowFish {
  public:
    static constexpr std::size_t kBufferSize = 1024;
    static constexpr std::size_t kKeyLength = 55;

    TCipher();  // sets the fixed key

    // Empty input gives empty output (true). Over 1024 bytes: false and empty output.
    bool EncryptString(std::string_view plain, std::string& cipherText) const;
    // "" for empty input, a length field that is not a number, or one above 1024.
    void DecryptString(std::string_view cipherText, std::string& plain) const;

    std::string encryptString(std::string_view plain) const;  // "" when refused
    std::string decryptString(std::string_view cipherText) const;

    // The fixed 55-byte key (codes 1..254), exposed for tests of its stability.
    static std::string fixedKey();
};

// The one cipher object of the run, created on first use.
const TCipher& storedStringCipher();

}  // namespace kestrel
