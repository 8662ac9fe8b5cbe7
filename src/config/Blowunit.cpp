/*
 * Implements Blowfish over fixed starting tables: setKey rebuilds the P-array and S-boxes from
 * those tables and the key, encipher and decipher run the rounds on two 32-bit halves, and the
 * block and buffer calls convert bytes to big-endian halves and back. The tables are only read
 * after key set-up, so a keyed object can be shared for enciphering and deciphering.
 */
#include "config/Blowunit.h"

#include <utility>

#include "config/BlowTables.h"

namespace kestrel {

namespace {

std::uint32_t readBigEndian(const unsigned char* b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           std::uint32_t{b[3]};
}

void writeBigEndian(std::uint32_t v, unsigned char* b) {
    b[0] = static_cast<unsigned char>(v >> 24);
    b[1] = static_cast<unsigned char>(v >> 16);
    b[2] = static_cast<unsigned char>(v >> 8);
    b[3] = static_cast<unsigned char>(v);
}

}  // namespace

TBlowFish::TBlowFish() {
    resetTables();
}

void TBlowFish::resetTables() {
    for (std::size_t i = 0; i < p_.size(); ++i) p_[i] = blowtables::kInitialP[i];
    for (std::size_t box = 0; box < 4; ++box)
        for (std::size_t i = 0; i < 256; ++i) s_[box][i] = blowtables::kInitialS[box][i];
}

bool TBlowFish::setKey(std::string_view key) {
    // Resetting first means a new key never builds on the previous key's schedule, so setting the
    // same key twice gives the same tables.
    resetTables();
    if (key.size() < kMinKeyLength || key.size() > kMaxKeyLength) return false;

    std::size_t pos = 0;
    for (auto& entry : p_) {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            // Key bytes are taken cyclically, four per P entry: 18 entries need 72 bytes, so an
            // 8-byte key is used nine times over.
            word = (word << 8) | static_cast<unsigned char>(key[pos]);
            pos = (pos + 1) % key.size();
        }
        entry ^= word;
    }

    std::uint32_t left = 0, right = 0;
    // Starting with both halves at 0, each encipherment's output replaces the next two entries and
    // also feeds the next call, so later entries depend on those just rewritten: 9 calls for the
    // P-array and 128 per S-box, 521 in all.
    for (std::size_t i = 0; i < p_.size(); i += 2) {
        encipher(left, right);
        p_[i] = left;
        p_[i + 1] = right;
    }
    for (auto& box : s_) {
        for (std::size_t i = 0; i < box.size(); i += 2) {
            encipher(left, right);
            box[i] = left;
            box[i + 1] = right;
        }
    }
    return true;
}

std::uint32_t TBlowFish::f(std::uint32_t x) const {
    // The shift by 24 needs no mask, since x is 32 bits wide.
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
}

void TBlowFish::encipher(std::uint32_t& left, std::uint32_t& right) const {
    std::uint32_t l = left, r = right;
    for (int round = 0; round < 16; ++round) {
        l ^= p_[round];
        r ^= f(l);
        std::swap(l, r);
    }
    // Undoes the swap made by the last round, then the last two P entries are mixed in.
    std::swap(l, r);
    r ^= p_[16];
    l ^= p_[17];
    left = l;
    right = r;
}

void TBlowFish::decipher(std::uint32_t& left, std::uint32_t& right) const {
    std::uint32_t l = left, r = right;
    // Applies the P entries in reverse, 17 down to 2, with 1 and 0 mixed in last, so the same
    // tables invert encipher.
    for (int round = 17; round > 1; --round) {
        l ^= p_[round];
        r ^= f(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= p_[1];
    l ^= p_[0];
    left = l;
    right = r;
}

void TBlowFish::encipherBlock(unsigned char* block) const {
    std::uint32_t l = readBigEndian(block), r = readBigEndian(block + 4);
    encipher(l, r);
    writeBigEndian(l, block);
    writeBigEndian(r, block + 4);
}

void TBlowFish::decipherBlock(unsigned char* block) const {
    std::uint32_t l = readBigEndian(block), r = readBigEndian(block + 4);
    decipher(l, r);
    writeBigEndian(l, block);
    writeBigEndian(r, block + 4);
}

void TBlowFish::encipherBuffer(unsigned char* data, std::size_t len) const {
    // Trailing bytes short of a whole 8-byte block are left as they are.
    for (std::size_t i = 0; i + kBlockSize <= len; i += kBlockSize) encipherBlock(data + i);
}

void TBlowFish::decipherBuffer(unsigned char* data, std::size_t len) const {
    for (std::size_t i = 0; i + kBlockSize <= len; i += kBlockSize) decipherBlock(data + i);
}

}  // namespace kestrel
