#include "trees/ListingDialects.h"

#include <cmath>
#include <cstdlib>
#include <algorithm>
#include <cstdint>

#include "base/Text.h"

namespace kestrel {

namespace {

// The date columns begin within the first few columns; tokens after them belong to the name.
constexpr int kMaxTokens = 16;

struct Token {
    std::size_t begin = 0, end = 0;
};

// Up to max tokens (space-separated columns) of the line.
int tokenize(std::string_view line, Token* tokens, int max = kMaxTokens) {
    int n = 0;
    std::size_t i = 0;
    while (n < max) {
        while (i < line.size() && line[i] == ' ') ++i;
        if (i >= line.size()) break;
        const std::size_t b = i;
        while (i < line.size() && line[i] != ' ') ++i;
        tokens[n++] = {b, i};
    }
    return n;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!isDigit(c)) return false;
    return true;
}

// A number of at most maxDigits digits within [lo, hi]; -1 otherwise.
int smallNumber(std::string_view s, std::size_t maxDigits, int lo, int hi) {
    if (s.empty() || s.size() > maxDigits || !allDigits(s)) return -1;
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v >= lo && v <= hi ? v : -1;
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The signs CJK listings put after a month, day or year number, in UTF-8 and the legacy
// encodings servers still send (Shift_JIS, EUC-JP, GBK, Big5, EUC-KR; Korean in UTF-8 too).
constexpr std::string_view kMonthSigns[] = {"\xE6\x9C\x88", "\x8C\x8E", "\xB7\xEE", "\xD4\xC2",
                                            "\xA4\xEB",     "\xEA\xC5", "\xEC\x9B\x94",
                                            "\xBF\xF9"};
constexpr std::string_view kDaySigns[] = {"\xE6\x97\xA5", "\x93\xFA", "\xC6\xFC", "\xC8\xD5",
                                          "\xA4\xE9",     "\xEC\xED", "\xEC\x9D\xBC",
                                          "\xC0\xCF"};
constexpr std::string_view kYearSigns[] = {"\xE5\xB9\xB4", "\x94\x4E", "\xC7\xAF", "\xC4\xEA",
                                           "\xA6\x7E",     "\xD2\xB4", "\xEB\x85\x84",
                                           "\xB3\xE2"};

template <std::size_t N>
bool stripSign(std::string_view& s, const std::string_view (&signs)[N]) {
    // Every sign ends in a byte above 127, 'N' or '~': most tokens are out at once.
    if (s.empty()) return false;
    const auto last = static_cast<unsigned char>(s.back());
    if (last < 0x80 && last != 'N' && last != '~') return false;
    for (std::string_view sign : signs)
        if (endsWith(s, sign)) {
            s.remove_suffix(sign.size());
            return true;
        }
    return false;
}

// Month abbreviations as servers send them, in Latin-1 lower case (accented letters as their
// Latin-1 bytes). English, German, French, Spanish, Portuguese, Italian, Dutch, Scandinavian,
// Hungarian, Polish and Finnish; "arp" keeps an old German server's April.
struct MonthName {
    std::string_view text;
    int month;
};
constexpr MonthName kMonthNames[] = {
    {"jan", 1},       {"janv", 1},   {"j\xE4n", 1},  {"ene", 1},    {"gen", 1},
    {"sty", 1},       {"tammi", 1},  {"feb", 2},     {"febr", 2},   {"f\xE9v", 2},
    {"f\xE9vr", 2},   {"fev", 2},    {"lut", 2},     {"helmi", 2},  {"mar", 3},
    {"m\xE4r", 3},    {"mars", 3},   {"m\xE1rc", 3}, {"mrt", 3},    {"maalis", 3},
    {"apr", 4},       {"avr", 4},    {"abr", 4},     {"\xE1pr", 4}, {"kwi", 4},
    {"huhti", 4},     {"arp", 4},    {"may", 5},     {"mai", 5},    {"maj", 5},
    {"mei", 5},       {"mag", 5},    {"m\xE1j", 5},  {"touko", 5},  {"jun", 6},
    {"juin", 6},      {"giu", 6},    {"j\xFAn", 6},  {"cze", 6},    {"kes\xE4", 6},
    {"jul", 7},       {"juil", 7},   {"lug", 7},     {"j\xFAl", 7}, {"lip", 7},
    {"hein\xE4", 7},  {"aug", 8},    {"ao\xFB", 8},  {"ao\xFBt", 8}, {"ago", 8},
    {"sie", 8},       {"elo", 8},    {"sep", 9},     {"sept", 9},   {"set", 9},
    {"szep", 9},      {"szept", 9},  {"wrz", 9},     {"syys", 9},   {"oct", 10},
    {"okt", 10},      {"ott", 10},   {"out", 10},    {"loka", 10},  {"nov", 11},
    {"lis", 11},      {"marras", 11}, {"dec", 12},   {"d\xE9"
                                                      "c",
                                                      12},
    {"dez", 12},      {"dic", 12},   {"gru", 12},    {"joulu", 12},
};

// ASCII and Latin-1 letters lower-cased; UTF-8 letters of the Latin-1 range and the DOS code
// page's accented letters turned into their Latin-1 bytes. False for anything else.
bool foldMonthText(std::string_view token, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < token.size(); ++i) {
        auto c = static_cast<unsigned char>(token[i]);
        if (c == 0xC3 && i + 1 < token.size()) {
            const auto next = static_cast<unsigned char>(token[i + 1]);
            if (next < 0x80 || next > 0xBF) return false;
            c = static_cast<unsigned char>(next + 0x40);
            ++i;
        } else if (c >= 0x80 && c < 0xA0) {
            switch (c) {
                case 0x81: c = 0xFC; break;  // u with diaeresis
                case 0x82: c = 0xE9; break;  // e acute
                case 0x84: c = 0xE4; break;  // a with diaeresis
                case 0x8E: c = 0xE4; break;  // A with diaeresis
                case 0x90: c = 0xE9; break;  // E acute
                case 0x96: c = 0xFB; break;  // u circumflex
                default: return false;
            }
        }
        if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
        if (c >= 0xC0 && c <= 0xDE && c != 0xD7) c = static_cast<unsigned char>(c + 32);
        const bool letter = (c >= 'a' && c <= 'z') || c >= 0xDF;
        if (!letter) return false;
        out += static_cast<char>(c);
    }
    return !out.empty();
}

// A day column: 1..31, optionally followed by '.', ',' or a CJK day sign. comma tells a ','.
bool dayToken(std::string_view s, std::string& day, bool* comma = nullptr) {
    if (comma) *comma = false;
    if (!s.empty() && (s.back() == '.' || s.back() == ',')) {
        if (comma) *comma = s.back() == ',';
        s.remove_suffix(1);
    } else {
        stripSign(s, kDaySigns);
    }
    if (smallNumber(s, 2, 1, 31) < 0) return false;
    day = std::string(s);
    return true;
}

// A four-digit year, optionally followed by a CJK year sign. signed_ tells whether it had one.
bool yearToken(std::string_view s, std::string& year, bool* withSign = nullptr) {
    const bool sign = stripSign(s, kYearSigns);
    if (withSign) *withSign = sign;
    if (smallNumber(s, 4, 1000, 9999) < 0 || s.size() != 4) return false;
    year = std::string(s);
    return true;
}

// H:MM or HH:MM, optionally with seconds and a fraction (seconds are dropped: listings are read
// to the minute). 24:00 is allowed: the builder takes it as 00:00 of the next day.
bool timeToken(std::string_view s, std::string& hour, std::string& minute) {
    const std::size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2) return false;
    const int h = smallNumber(s.substr(0, colon), 2, 0, 24);
    if (s.size() < colon + 3) return false;
    const int m = smallNumber(s.substr(colon + 1, 2), 2, 0, 59);
    if (h < 0 || m < 0 || (h == 24 && m != 0)) return false;
    std::string_view rest = s.substr(colon + 3);
    if (!rest.empty()) {
        if (rest[0] != ':' || rest.size() < 3 || smallNumber(rest.substr(1, 2), 2, 0, 60) < 0)
            return false;
        rest.remove_prefix(3);
        if (!rest.empty() && (rest[0] != '.' || !allDigits(rest.substr(1)))) return false;
    }
    hour = std::string(s.substr(0, colon));
    minute = std::string(s.substr(colon + 1, 2));
    return true;
}

bool zoneToken(std::string_view s) {
    return s.size() == 5 && (s[0] == '+' || s[0] == '-') && allDigits(s.substr(1));
}

struct DateColumns {
    int month = 0;
    std::string day, year, hour, minute;
    bool hasYear = false, hasTime = false;
    int extraSpaces = 0;  // separator bytes beyond the single one before the name
};

// A date of three numbers in one token: YYYY-MM-DD, YYYY/MM/DD, YYYY.MM.DD, DD-MM-YYYY,
// DD.MM.YYYY, MM/DD/YYYY, MM-DD-YY(YY) when dos, or DD-mon-YY(YY).
bool numericDate(std::string_view s, bool dos, DateColumns& d) {
    std::size_t p1 = s.find_first_of("-/.");
    if (p1 == std::string_view::npos) return false;
    const char sep = s[p1];
    const std::size_t p2 = s.find(sep, p1 + 1);
    if (p2 == std::string_view::npos || s.find(sep, p2 + 1) != std::string_view::npos)
        return false;
    const std::string_view a = s.substr(0, p1), b = s.substr(p1 + 1, p2 - p1 - 1),
                           c = s.substr(p2 + 1);
    auto setYear = [&](std::string_view y) {
        if (y.size() == 2) {
            const int yy = smallNumber(y, 2, 0, 99);
            if (yy < 0) return false;
            d.year = std::to_string(yy < 30 ? 2000 + yy : 1900 + yy);
        } else if (y.size() == 4 && allDigits(y)) {
            d.year = std::string(y);
        } else {
            return false;
        }
        d.hasYear = true;
        return true;
    };
    int month = -1;
    std::string_view day;
    if (a.size() == 4) {  // year first
        if (!setYear(a)) return false;
        month = smallNumber(b, 2, 1, 12);
        day = c;
    } else if (sep == '-' && !allDigits(b)) {  // 21-Jun-19
        month = monthFromName(b);
        day = a;
        if (month == 0 || !setYear(c)) return false;
    } else if (dos || sep == '/') {  // month first, as US servers write it
        if (!setYear(c)) return false;
        month = smallNumber(a, 2, 1, 12);
        day = b;
    } else {  // day first
        if (c.size() != 4 || !setYear(c)) return false;
        month = smallNumber(b, 2, 1, 12);
        day = a;
    }
    if (month < 1 || smallNumber(day, 2, 1, 31) < 0) return false;
    d.month = month;
    d.day = std::string(day);
    return true;
}

// The date columns of a UNIX line starting at token i; the index of their last token, or -1.
int matchUnixDate(std::string_view line, const Token* t, int n, int i, DateColumns& d) {
    auto tok = [&](int k) {
        return k < n ? line.substr(t[k].begin, t[k].end - t[k].begin) : std::string_view();
    };
    d = DateColumns{};
    // Month name first: "Mar  3 12:01", "Dec 24  1998", "Jun 21, 2019 14:05", "3月 2日 10:05".
    if (const int month = monthFromName(tok(i)); month != 0) {
        bool comma = false;
        if (!dayToken(tok(i + 1), d.day, &comma)) return -1;
        d.month = month;
        if (comma) {
            if (!yearToken(tok(i + 2), d.year)) return -1;
            d.hasYear = true;
            if (timeToken(tok(i + 3), d.hour, d.minute)) {
                d.hasTime = true;
                return i + 3;
            }
            return i + 2;
        }
        if (timeToken(tok(i + 2), d.hour, d.minute)) {
            d.hasTime = true;
            return i + 2;
        }
        if (yearToken(tok(i + 2), d.year)) {
            d.hasYear = true;
            return i + 2;
        }
        return -1;
    }
    // Day first: "14 Mar 10:05", "07 nov 2011", "30. Jan. 2003", "17 Sep 08:05 2019".
    if (dayToken(tok(i), d.day)) {
        const int month = monthFromName(tok(i + 1));
        if (month != 0 && !allDigits(tok(i + 1).substr(0, 1))) {
            d.month = month;
            if (timeToken(tok(i + 2), d.hour, d.minute)) {
                d.hasTime = true;
                if (yearToken(tok(i + 3), d.year)) {
                    d.hasYear = true;
                    return i + 3;
                }
                return i + 2;
            }
            if (yearToken(tok(i + 2), d.year)) {
                d.hasYear = true;
                return i + 2;
            }
            return -1;
        }
    }
    d = DateColumns{};
    // Year first with CJK signs: "2005년 1월 6일".
    bool withSign = false;
    if (yearToken(tok(i), d.year, &withSign) && withSign) {
        std::string_view m = tok(i + 1);
        const int month = stripSign(m, kMonthSigns) ? smallNumber(m, 2, 1, 12) : -1;
        if (month > 0 && dayToken(tok(i + 2), d.day)) {
            d.month = month;
            d.hasYear = true;
            return i + 2;
        }
        return -1;
    }
    d = DateColumns{};
    // One-token numeric dates, then an optional time (and zone): long-iso and full-iso.
    if (numericDate(tok(i), false, d)) {
        if (timeToken(tok(i + 1), d.hour, d.minute)) {
            d.hasTime = true;
            return zoneToken(tok(i + 2)) ? i + 2 : i + 1;
        }
        // ls's "iso" style pads a date-only column with one more space.
        const std::size_t after = t[i].end;
        if (after + 2 < line.size() && line[after] == ' ' && line[after + 1] == ' ')
            d.extraSpaces = 1;
        return i;
    }
    d = DateColumns{};
    // "06-21 14:05", "06-21 2019": month and day, then a time or a year.
    if (const std::string_view md = tok(i); md.size() >= 3 && md.size() <= 5) {
        const std::size_t dash = md.find('-');
        if (dash != std::string_view::npos) {
            const int month = smallNumber(md.substr(0, dash), 2, 1, 12);
            const int day = smallNumber(md.substr(dash + 1), 2, 1, 31);
            if (month > 0 && day > 0) {
                d.month = month;
                d.day = std::string(md.substr(dash + 1));
                if (timeToken(tok(i + 1), d.hour, d.minute)) {
                    d.hasTime = true;
                    return i + 1;
                }
                if (yearToken(tok(i + 1), d.year)) {
                    d.hasYear = true;
                    return i + 1;
                }
            }
        }
        d = DateColumns{};
    }
    // A month number then a day, then a time: "7 14 09:30".
    const int month = smallNumber(tok(i), 2, 1, 12);
    if (month > 0 && smallNumber(tok(i + 1), 2, 1, 31) > 0 &&
        timeToken(tok(i + 2), d.hour, d.minute)) {
        d.month = month;
        d.day = std::string(tok(i + 1));
        d.hasTime = true;
        return i + 2;
    }
    return -1;
}

bool isPermissions(std::string_view s) {
    if (s.size() < 10) return false;
    if (std::string_view("-dlcbpsDLCBPS").find(s[0]) == std::string_view::npos) return false;
    for (std::size_t k = 1; k < 10; ++k)
        if (std::string_view("-rwxsStTlL").find(s[k]) == std::string_view::npos) return false;
    return true;
}

// The digits of a group column that ran into the size ("webadmin7340032"): a group fills at
// most eight columns, so digits from the ninth on are the size; else the trailing digits.
bool splitGroupAndSize(std::string_view s, std::string& digits) {
    if (s.empty() || !isDigit(s.back())) return false;
    std::size_t start = s.size();
    while (start > 0 && isDigit(s[start - 1])) --start;
    if (start == 0) return false;
    if (s.size() > 8 && start < 8 && allDigits(s.substr(8))) start = 8;
    return readSize(s.substr(start), digits);
}

std::string saturatedDigits(std::string_view digits) {
    std::size_t z = 0;
    while (z + 1 < digits.size() && digits[z] == '0') ++z;
    digits.remove_prefix(z);
    constexpr std::string_view kMax = "9223372036854775807";
    if (digits.size() > kMax.size() || (digits.size() == kMax.size() && digits > kMax))
        return std::string(kMax);
    return std::string(digits);
}

void fillFromDate(const DateColumns& d, ListingColumns& out) {
    out.month = d.month;
    out.day = d.day;
    out.hasYear = d.hasYear;
    out.year = d.year;
    out.hasTime = d.hasTime;
    out.hour = d.hour;
    out.minute = d.minute;
}

// "10:30PM", "10:30 PM", "14:05": the time of a DOS line; the index of its last token or -1.
int dosTime(std::string_view line, const Token* t, int n, int i, ListingColumns& out) {
    if (i >= n) return -1;
    std::string_view s = line.substr(t[i].begin, t[i].end - t[i].begin);
    char half = 0;
    int last = i;
    auto halfOf = [](std::string_view h) -> char {
        const std::string u = upperCase(h);
        if (u == "AM" || u == "A") return 'A';
        if (u == "PM" || u == "P") return 'P';
        return 0;
    };
    const std::size_t colon = s.find(':');
    if (colon == std::string_view::npos) return -1;
    std::size_t digitsEnd = colon + 1;
    while (digitsEnd < s.size() && (isDigit(s[digitsEnd]) || s[digitsEnd] == ':')) ++digitsEnd;
    if (digitsEnd < s.size()) {
        half = halfOf(s.substr(digitsEnd));
        if (!half) return -1;
        s = s.substr(0, digitsEnd);
    } else if (i + 1 < n) {
        half = halfOf(line.substr(t[i + 1].begin, t[i + 1].end - t[i + 1].begin));
        if (half) last = i + 1;
    }
    std::string hour, minute;
    if (!timeToken(s, hour, minute)) return -1;
    int h = smallNumber(hour, 2, 0, 24);
    if (half) {
        if (h < 1 || h > 12) return -1;
        if (half == 'P' && h < 12) h += 12;
        if (half == 'A' && h == 12) h = 0;
    }
    out.hasTime = true;
    out.hour = std::to_string(h);
    out.minute = minute;
    return last;
}

}  // namespace

int monthFromName(std::string_view token) {
    if (!token.empty() && token.back() == '.') token.remove_suffix(1);
    if (token.empty() || token.size() > 8) return 0;
    if (isDigit(token[0])) {
        std::string_view number = token;
        return stripSign(number, kMonthSigns) ? std::max(smallNumber(number, 2, 1, 12), 0) : 0;
    }
    if (token.size() < 3) return 0;
    std::string folded;
    if (!foldMonthText(token, folded)) return 0;
    for (const MonthName& m : kMonthNames)
        if (m.text.size() == folded.size() && m.text[0] == folded[0] &&
            m.text.substr(1) == std::string_view(folded).substr(1))
            return m.month;
    return 0;
}

bool readSize(std::string_view s, std::string& digits) {
    if (allDigits(s)) {
        digits = saturatedDigits(s);
        return true;
    }
    if (s.empty() || !isDigit(s[0])) return false;
    // Thousands separators: 12,345 or 12.345 or 12'345 (groups of three after the first).
    {
        const char sep = s[s.find_first_not_of("0123456789")];
        if (sep == ',' || sep == '.' || sep == '\'') {
            std::string joined;
            std::size_t pos = 0, groups = 0;
            bool ok = true;
            while (pos <= s.size()) {
                const std::size_t next = s.find(sep, pos);
                const std::string_view group = s.substr(pos, next == std::string_view::npos
                                                                 ? std::string_view::npos
                                                                 : next - pos);
                if (!allDigits(group) || (groups == 0 ? group.size() > 3 : group.size() != 3)) {
                    ok = false;
                    break;
                }
                joined += group;
                ++groups;
                if (next == std::string_view::npos) break;
                pos = next + 1;
            }
            if (ok && groups > 1) {
                digits = saturatedDigits(joined);
                return true;
            }
        }
    }
    // A number with a unit: 12.5k, 3M, 1,2G, 4KiB, 700B.
    std::size_t k = 0;
    while (k < s.size() && isDigit(s[k])) ++k;
    std::string number(s.substr(0, k));
    if (k < s.size() && (s[k] == '.' || s[k] == ',')) {
        const std::size_t f = k + 1;
        k = f;
        while (k < s.size() && isDigit(s[k])) ++k;
        if (k == f) return false;
        number += '.';
        number += s.substr(f, k - f);
    }
    std::string_view unit = s.substr(k);
    if (endsWith(unit, "iB")) unit.remove_suffix(2);
    else if (unit.size() > 1 && (unit.back() == 'B' || unit.back() == 'b')) unit.remove_suffix(1);
    int power = -1;
    if (unit.size() == 1) power = static_cast<int>(std::string_view("BKMGTP").find(asciiUpper(unit[0])));
    if (unit.empty() || power < 0) return false;
    const long double value = std::strtold(number.c_str(), nullptr) * std::pow(1024.0L, power);
    if (!(value < 9223372036854775807.0L)) {
        digits = "9223372036854775807";
        return true;
    }
    digits = std::to_string(static_cast<long long>(std::llround(value)));
    return true;
}

bool isListingTotalLine(std::string_view line) {
    static constexpr std::string_view kWords[] = {
        "total", "insgesamt", "totalt", "totaal", "\xE5\x90\x88\xE8\xA8\x88",
        "\xE5\x90\x88\xE8\xAE\xA1", "\xE6\x80\xBB\xE7\x94\xA8\xE9\x87\x8F",
        "\xED\x95\xA9\xEA\xB3\x84"};
    Token t[3];
    if (tokenize(line, t, 3) != 2) return false;
    const std::string word = lowerCase(line.substr(t[0].begin, t[0].end - t[0].begin));
    bool known = false;
    for (std::string_view w : kWords) known = known || word == w;
    std::string digits;
    return known && readSize(line.substr(t[1].begin, t[1].end - t[1].begin), digits);
}

bool readUnixLine(std::string_view line, ListingColumns& out) {
    Token t[kMaxTokens];
    const int n = tokenize(line, t);
    if (n < 4 || t[0].begin != 0 || !isPermissions(line.substr(0, t[0].end))) return false;
    DateColumns d;
    // The size is never the link count (column 2), so the date starts at column 4 or later:
    // an owner named like a month ("jan") with a small group number is not a date.
    for (int i = 3; i < n; ++i) {
        const int last = matchUnixDate(line, t, n, i, d);
        if (last < 0) continue;
        const std::string_view sizeText = line.substr(t[i - 1].begin, t[i - 1].end - t[i - 1].begin);
        std::string size;
        if (!readSize(sizeText, size) && !(i >= 4 && splitGroupAndSize(sizeText, size)))
            continue;
        const std::size_t nameAt = t[last].end + 1 + static_cast<std::size_t>(d.extraSpaces);
        if (nameAt >= line.size()) return false;
        out = ListingColumns{};
        out.directory = line[0] == 'd' || line[0] == 'D';
        out.sizeExact = line[0] != 'l' && line[0] != 'L' && !sizeText.empty() &&
                        isDigit(sizeText.back());
        out.size = std::move(size);
        fillFromDate(d, out);
        out.name = std::string(line.substr(nameAt));
        return true;
    }
    return false;
}

bool readDosLine(std::string_view line, ListingColumns& out) {
    Token t[kMaxTokens];
    const int n = tokenize(line, t);
    if (n < 3) return false;
    auto tok = [&](int k) { return line.substr(t[k].begin, t[k].end - t[k].begin); };
    ListingColumns c;
    c.dos = true;
    DateColumns d;
    std::size_t nameAt = 0;
    if (t[0].begin == 0 && numericDate(tok(0), true, d)) {
        // DOS and IIS: date, time, then "<DIR>" or the size, then the name.
        fillFromDate(d, c);
        const int last = dosTime(line, t, n, 1, c);
        if (last < 0 || last + 2 > n) return false;
        const std::string_view what = tok(last + 1);
        if (what == "<DIR>") {
            c.directory = true;
            c.size.assign(1, '0');
            // IIS pads "<DIR>" to the size column's width: ten spaces before the name.
            std::size_t p = t[last + 1].end, run = 0;
            while (p + run < line.size() && line[p + run] == ' ') ++run;
            nameAt = p + (run >= 10 ? 10 : run);
        } else {
            if (!readSize(what, c.size)) return false;
            nameAt = t[last + 1].end + 1;
        }
    } else if (allDigits(tok(0))) {
        // OS/2: size, attributes ("DIR", "A", ...), date, time, name.
        c.size = std::string(tok(0));
        int i = 1;
        for (; i < n && i < 4; ++i) {
            const std::string_view a = tok(i);
            if (numericDate(a, true, d)) break;
            for (char ch : a)
                if (!((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'))) return false;
            if (a == "DIR") c.directory = true;
        }
        if (i >= n || d.month == 0) return false;
        fillFromDate(d, c);
        const int last = dosTime(line, t, n, i + 1, c);
        if (last < 0) return false;
        std::size_t p = t[last].end, run = 0;
        while (p + run < line.size() && line[p + run] == ' ') ++run;
        nameAt = p + (run >= 2 ? 2 : run);
        if (c.directory) c.size.assign(1, '0');
    } else {
        return false;
    }
    if (nameAt >= line.size()) return false;
    c.name = std::string(line.substr(nameAt));
    out = std::move(c);
    return true;
}

}  // namespace kestrel
