// Single-byte text helpers shared by every subsystem.
// Case changes touch only the ASCII letters; compareText is the one case-insensitive order
// used by every sort and by the compare (trees, listing sort and compare keys must agree).
#pragma once

#include <string>
#include <string_view>

namespace kestrel {

char asciiUpper(char c);
char asciiLower(char c);
std::string upperCase(std::string_view s);
std::string lowerCase(std::string_view s);

// <0, 0, >0: ASCII case folded, then byte order (unsigned).
int compareText(std::string_view a, std::string_view b);
bool sameText(std::string_view a, std::string_view b);
inline bool textLess(std::string_view a, std::string_view b) {
    return compareText(a, b) < 0;
}

std::string trim(std::string_view s);
bool startsWithText(std::string_view s, std::string_view prefix);  // case ignored

// Decimal integer parse of the whole text (leading/trailing blanks allowed); false if not one.
bool parseInt(std::string_view s, long long& out);

}  // namespace kestrel
