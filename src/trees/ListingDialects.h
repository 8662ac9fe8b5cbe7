// Reading one LIST line of whatever dialect a server speaks into the columns of a UNIX long
// listing (kind, size, month, day, year and/or time, name), the one form the record builder
// reads. Covered here: UNIX lines with month names in many languages and encodings (UTF-8,
// Latin-1, the DOS code page, and the CJK month/day/year signs in UTF-8, Shift_JIS, EUC-JP,
// EUC-KR, GBK and Big5), day-first and numeric dates (ISO, slashes, dots, month numbers),
// group and size run together, sizes with thousands separators or a unit; DOS and IIS lines
// (AM/PM or 24-hour times, two- or four-digit or ISO dates, "<DIR>" or a size) and OS/2 lines.
//
// The name is everything after the single space that ends the date columns, byte for byte, so
// names that begin or end with spaces keep them.
#pragma once

#include <string>
#include <string_view>

namespace kestrel {

struct ListingColumns {
    bool directory = false;
    bool dos = false;  // a DOS-family line: its name is taken in lower case
    std::string name;
    std::string size;   // digits when it was read as a size, else the text as sent
    // False for a link (the size is the link's own) and for a size given with a unit.
    bool sizeExact = true;
    int month = 1;      // 1..12
    std::string day;    // as sent (the builder checks it)
    bool hasYear = false;
    std::string year;
    bool hasTime = false;
    std::string hour, minute;
};

// A UNIX long-listing line (permissions first) with any date form above; false when the line
// is not one or its columns do not read cleanly.
bool readUnixLine(std::string_view line, ListingColumns& out);
// A DOS/IIS or OS/2 line; false when it is not one.
bool readDosLine(std::string_view line, ListingColumns& out);

// 1..12 for a month name or a CJK month ("3月"), with an optional trailing '.'; 0 otherwise.
int monthFromName(std::string_view token);
// A size column: digits, digits with thousands separators, or a number with a unit
// (k, M, G, T, P; powers of 1024). Sizes beyond the 64-bit range read as the largest one.
bool readSize(std::string_view token, std::string& digits);
// "total 48" and its translations head a listing and describe no entry.
bool isListingTotalLine(std::string_view line);

}  // namespace kestrel
