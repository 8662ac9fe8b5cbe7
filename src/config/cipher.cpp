/*
 * Enciphers short strings with a fixed key into text that fits in a settings-file key.
 * EncryptString zero-fills a buffer, enciphers it in whole blocks and writes a four-digit
 * block-rounded length followed by two upper-case hex digits per byte. DecryptString reverses that
 * and ends the plain text at the first zero byte. storedStringCipher provides one shared instance
 * built on first use.
 */
#include "config/cipher.h"

#include <array>
#include <cstring>

namespace kestrel {

namespace {

// A linear congruential generator written out here (multiplier 134775813, increment 1,
// modulus 2^32) so that the key never depends on a library's random engine.
class KeyGenerator {
  public:
    explicit KeyGenerator(std::uint32_t seed) : state_(seed) {}
    // A value in [0, range).
    std::uint32_t below(std::uint32_t range) {
        state_ = state_ * 134775813u + 1u;
        // Takes the high 32 bits of state times range, so the result always lies below range; a
        // state of 0x80000000 with range 254 gives 127.
        return static_cast<std::uint32_t>((std::uint64_t{state_} * range) >> 32);
    }

  private:
    std::uint32_t state_;
};

constexpr std::uint32_t kKeySeed = 0x4B53A7E1u;
constexpr char kHexDigits[] = "0123456789ABCDEF";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Site keys are upper-cased before deciphering, so lower-case digits do not reach this
    // function from load.
    return -1;  // lower case included: such text does not decode
}

// Both work buffers are wiped before and after each use so no plain text lingers.
template <std::size_t N>
void wipe(std::array<unsigned char, N>& buf) {
    explicit_bzero(buf.data(), buf.size());
}

}  // namespace

std::string TCipher::fixedKey() {
    KeyGenerator gen(kKeySeed);
    std::string key(kKeyLength, '\0');
    // Each key byte is 1 plus a value below 254, so it lies between 1 and 254 and no key byte is
    // zero.
    for (char& c : key) c = static_cast<char>(1 + gen.below(254));
    return key;
}

TCipher::TCipher() {
    setKey(fixedKey());
}

bool TCipher::EncryptString(std::string_view plain, std::string& cipherText) const {
    cipherText.clear();
    if (plain.empty()) return true;
    // Empty text gives empty cipher text with success, and over-long text is refused with nothing
    // written.
    if (plain.size() > kBufferSize) return false;

    std::array<unsigned char, kBufferSize> buf;
    wipe(buf);
    std::memcpy(buf.data(), plain.data(), plain.size());
    // The zeros from the wipe fill the padding, which is how DecryptString finds where the text
    // ends.
    const std::size_t padded = (plain.size() + kBlockSize - 1) / kBlockSize * kBlockSize;
    encipherBuffer(buf.data(), padded);

    std::string length = std::to_string(padded);
    // A padded length of 16 is written as "0016", followed by 32 hex digits.
    if (length.size() < 4) length.insert(0, 4 - length.size(), '0');
    cipherText.reserve(length.size() + 2 * padded);
    cipherText = length;
    for (std::size_t i = 0; i < padded; ++i) {
        cipherText += kHexDigits[buf[i] >> 4];
        cipherText += kHexDigits[buf[i] & 0xF];
    }
    wipe(buf);
    return true;
}

void TCipher::DecryptString(std::string_view cipherText, std::string& plain) const {
    plain.clear();
    if (cipherText.empty()) return;

    const std::string_view lengthField = cipherText.substr(0, 4);
    std::size_t length = 0;
    for (char c : lengthField) {
        if (c < '0' || c > '9') return;
        length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    // A zero or non-numeric length field gives empty plain text, which SiteList reads as an
    // unreadable entry.
    if (length > kBufferSize || length == 0) return;

    std::array<unsigned char, kBufferSize> buf;
    wipe(buf);
    // A digit outside "0-9A-F", or one missing at the end of a short text, counts as -1.
    const std::string_view body = cipherText.substr(lengthField.size());
    auto digitAt = [&](std::size_t i) { return i < body.size() ? hexValue(body[i]) : -1; };
    for (std::size_t i = 0; i < length; ++i)
        buf[i] = static_cast<unsigned char>(digitAt(2 * i) * 16 + digitAt(2 * i + 1));

    const std::size_t padded = (length + kBlockSize - 1) / kBlockSize * kBlockSize;
    decipherBuffer(buf.data(), padded);
    // Without a zero byte, the whole padded buffer becomes the plain text.
    const auto* end = static_cast<const unsigned char*>(std::memchr(buf.data(), 0, padded));
    const std::size_t n = end ? static_cast<std::size_t>(end - buf.data()) : padded;
    plain.assign(reinterpret_cast<const char*>(buf.data()), n);
    wipe(buf);
}

std::string TCipher::encryptString(std::string_view plain) const {
    std::string out;
    EncryptString(plain, out);
    return out;
}

std::string TCipher::decryptString(std::string_view cipherText) const {
    std::string out;
    DecryptString(cipherText, out);
    return out;
}

const TCipher& storedStringCipher() {
    // A function-local static is constructed once, on first call, and that initialisation is
    // thread-safe in C++.
    static const TCipher cipher;
    return cipher;
}

}  // namespace kestrel
