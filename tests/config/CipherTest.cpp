/*
 * Checks a Blowfish block cipher against known-answer vectors, its accepted key lengths and
 * rekeying, a CRC-32, and the stored-string encoding that TCipher builds on that cipher. As these
 * tests expect it, a stored string is a four-digit decimal count of cipher bytes followed by those
 * bytes in upper-case hex. Texts above 1024 bytes are refused, and invalid text decodes to empty.
 * fromHex and toHex turn the hex columns into bytes and back, so each expectation compares hex
 * strings.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "config/Blowunit.h"
#include "config/cipher.h"
#include "config/crc32.h"

namespace kestrel {
namespace {

// Reads two hex digits per byte, so "4E" gives 0x4E. An odd final digit is dropped, and a non-hex
// pair makes std::stoi throw.
std::string fromHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Writes upper-case digits, high nibble first, so the output compares directly with the upper-case
// tables and stored strings.
std::string toHex(const unsigned char* data, std::size_t n) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out;
}

// One vector: an 8-byte key, a plain block and the expected cipher block, each written as 16 hex
// digits.
struct KnownAnswer {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Eric Young's ECB known-answer set for 8-byte keys.
const KnownAnswer kEcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// Each block is enciphered in place to the expected cipher, then deciphered back to the plain
// text, which checks both directions for every key.
TEST(Blowfish, EcbKnownAnswers) {
    for (const auto& v : kEcbVectors) {
        SCOPED_TRACE(std::string("key ") + v.key + " plain " + v.plain);
        TBlowFish bf;
        ASSERT_TRUE(bf.setKey(fromHex(v.key)));
        std::string block = fromHex(v.plain);
        // The 8 bytes live in the string's own buffer, which the block calls overwrite.
        auto* bytes = reinterpret_cast<unsigned char*>(block.data());
        bf.encipherBlock(bytes);
        EXPECT_EQ(toHex(bytes, 8), v.cipher);
        bf.decipherBlock(bytes);
        EXPECT_EQ(toHex(bytes, 8), v.plain);
    }
}

// The reference is what a never-keyed object produces. Lengths 0, 7 and 66 must be refused and
// leave the output equal to that reference. Lengths 8 and 65, the inclusive bounds, must be
// accepted and change it.
TEST(Blowfish, KeyLengthOutsideEightToSixtyFiveKeepsInitialTables) {
    TBlowFish unkeyed;
    std::uint32_t refL = 0x01234567, refR = 0x89ABCDEF;
    unkeyed.encipher(refL, refR);

    struct Case {
        std::size_t length;
        bool accepted;
    };
    for (const Case c :
         {Case{0, false}, Case{7, false}, Case{8, true}, Case{65, true}, Case{66, false}}) {
        SCOPED_TRACE(c.length);
        TBlowFish bf;
        EXPECT_EQ(bf.setKey(std::string(c.length, 'k')), c.accepted);
        std::uint32_t l = 0x01234567, r = 0x89ABCDEF;
        bf.encipher(l, r);
        // The output equals the unkeyed result exactly when the key was refused.
        EXPECT_EQ(l == refL && r == refR, !c.accepted);
    }
}

// If setKey mixed the new key into the tables left by the first key, twice would encipher
// differently from once.
TEST(Blowfish, RekeyingStartsFromInitialTables) {
    TBlowFish once, twice;
    once.setKey("second key");
    twice.setKey("first key!");
    twice.setKey("second key");
    unsigned char a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    once.encipherBlock(a);
    twice.encipherBlock(b);
    EXPECT_EQ(toHex(a, 8), toHex(b, 8));
}

TEST(Crc32, KnownValues) {
    struct Case {
        const char* text;
        const char* hex;
    };
    // "123456789" gives the usual CRC-32 check value, and empty text gives zero.
    for (const Case c : {Case{"123456789", "CBF43926"}, Case{"", "00000000"}, Case{"a", "E8B7BE43"},
                         Case{"The quick brown fox jumps over the lazy dog", "414FA339"}}) {
        EXPECT_EQ(crc32Hex(c.text), c.hex) << c.text;
    }
    // Passing the previous result as the first argument continues the checksum, so two chunks give
    // the same value as the whole text.
    EXPECT_EQ(crc32Update(crc32Update(0, "12345"), "6789"), 0xCBF43926u);
}

// The field counts cipher bytes, which is the plain length rounded up to a multiple of 8: 1 and 5
// give 8, 9 gives 16, and 1024 stays 1024. Each byte then takes two upper-case hex digits, so 9
// plain bytes make 4 + 32 characters.
TEST(StoredString, LengthFieldAndUpperCaseHex) {
    const TCipher& cipher = storedStringCipher();
    struct Case {
        std::size_t plainLength;
        const char* lengthField;
    };
    for (const Case c : {Case{1, "0008"}, Case{5, "0008"}, Case{8, "0008"}, Case{9, "0016"},
                         Case{16, "0016"}, Case{1024, "1024"}}) {
        SCOPED_TRACE(c.plainLength);
        std::string stored;
        // This bool form writes into its second argument and reports success.
        ASSERT_TRUE(cipher.EncryptString(std::string(c.plainLength, 'x'), stored));
        const std::size_t cipherBytes = std::stoul(std::string(c.lengthField));
        ASSERT_EQ(stored.size(), 4 + 2 * cipherBytes);
        EXPECT_EQ(stored.substr(0, 4), c.lengthField);
        EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
}

TEST(StoredString, RoundTrips) {
    const TCipher& cipher = storedStringCipher();
    // Holds bytes above 127, a control byte and a tab, but no zero byte, since a zero byte ends
    // the decoded text.
    const std::string binary("\x01\xFF\x80 tab\there");
    for (const std::string& plain :
         {std::string("x"), std::string("secret"), std::string("exactly8"),
          std::string("ftp.example.com|user|pass|/home/www|/public_html|FALSE|21|TRUE|"), binary,
          std::string(1024, 'z')}) {
        SCOPED_TRACE(plain.size());
        std::string stored, back;
        ASSERT_TRUE(cipher.EncryptString(plain, stored));
        cipher.DecryptString(stored, back);
        EXPECT_EQ(back, plain);
    }
}

TEST(StoredString, SameCipherTextFromEveryCipherObject) {
    // Files written by one run must read in any other: the key may never drift.
    TCipher a, b;
    EXPECT_EQ(a.encryptString("password"), b.encryptString("password"));
    EXPECT_EQ(TCipher::fixedKey(), TCipher::fixedKey());
    // 55 bytes lies inside the 8 to 65 that setKey accepts, and the loop below also bars bytes 0
    // and 255.
    const std::string key = TCipher::fixedKey();
    ASSERT_EQ(key.size(), 55u);
    for (char c : key) {
        const int code = static_cast<unsigned char>(c);
        EXPECT_GE(code, 1);
        EXPECT_LE(code, 254);
    }
    // For an 8-byte text, the stored form is just the length field plus one block enciphered by a
    // TBlowFish keyed with the fixed key. Neither the object nor the call adds anything else to
    // the result.
    TBlowFish plainKeyed;
    plainKeyed.setKey(key);
    unsigned char block[8] = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};
    plainKeyed.encipherBlock(block);
    EXPECT_EQ("0008" + toHex(block, 8), a.encryptString("password"));
}

// Each malformed text decodes to empty rather than to partial text. "1025" followed by 2050 valid
// hex digits fails on the limit alone, while "0000" and a non-numeric field fail on the length
// field.
TEST(StoredString, InvalidTextReadsAsEmpty) {
    const TCipher& cipher = storedStringCipher();
    const std::string valid = cipher.encryptString("hello");
    struct Case {
        std::string text;
        const char* why;
    };
    const Case cases[] = {
        {"", "empty"},
        {"2000" + valid.substr(4), "length above 1024"},
        {"1025" + std::string(2050, 'A'), "length 1025"},
        {"00x8" + valid.substr(4), "length not a number"},
        {"0000", "length zero"},
        {"abcd", "no digits"},
    };
    for (const Case& c : cases) EXPECT_EQ(cipher.decryptString(c.text), "") << c.why;
}

// Lower-casing changes the text (the ASSERT_NE proves there was a hex letter to change), and the
// result no longer decodes to "hello", so only upper-case hex reads correctly.
TEST(StoredString, LowerCaseHexDecodesWrongly) {
    const TCipher& cipher = storedStringCipher();
    std::string stored = cipher.encryptString("hello");
    std::string lower = stored;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(lower, stored);
    EXPECT_NE(cipher.decryptString(lower), "hello");
    EXPECT_EQ(cipher.decryptString(stored), "hello");
}

// Decoding stops at the first zero byte: "ab\0cd" comes back as "ab", and the trailing zeros of
// "abc\0\0" are dropped.
TEST(StoredString, ZeroBytesEndThePlainText) {
    const TCipher& cipher = storedStringCipher();
    EXPECT_EQ(cipher.decryptString(cipher.encryptString(std::string("ab\0cd", 5))), "ab");
    EXPECT_EQ(cipher.decryptString(cipher.encryptString(std::string("abc\0\0", 5))), "abc");
}

// A 1025-byte text returns false and clears the output instead of leaving "previous". An empty
// text succeeds with empty output.
TEST(StoredString, TextOverBufferIsRefusedWhole) {
    const TCipher& cipher = storedStringCipher();
    std::string stored = "previous";
    EXPECT_FALSE(cipher.EncryptString(std::string(1025, 'y'), stored));
    EXPECT_EQ(stored, "");
    EXPECT_TRUE(cipher.EncryptString("", stored));
    EXPECT_EQ(stored, "");
}

TEST(StoredString, ShortBodyDoesNotReadPastTheText) {
    // A length field promising more digits than present must not read beyond the text (the
    // sanitizer build watches that); the blocks that are present still decode.
    const TCipher& cipher = storedStringCipher();
    // "hello" fills one 8-byte block, so valid is "0008" followed by 16 hex digits.
    const std::string valid = cipher.encryptString("hello");
    // A field claiming 1024 bytes still yields "hello" from the one block that is present.
    EXPECT_EQ(cipher.decryptString("1024" + valid.substr(4)), "hello");
    // Cutting to 10 characters leaves 6 digits, less than a block, so the decoded text differs.
    EXPECT_NE(cipher.decryptString(valid.substr(0, 10)), "hello");
}

}  // namespace
}  // namespace kestrel
