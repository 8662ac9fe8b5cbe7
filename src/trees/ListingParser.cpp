/*
 * Turns the lines of a directory listing into nodes of a file tree. readListingLine tries the
 * dialect readers first. Lines they reject go to fixed-column readers that are driven by the month
 * tables below. parseListing reads every line, sorts the entries by a key of kind and name, then
 * builds each record with buildListingRecord and adds it to the tree between beginUpdate and
 * endUpdate. Lines it cannot read and names it refuses are logged and collected in the report, and
 * the caller's ListingState carries the decode-error flag and the oldest remote date from one call
 * to the next.
 */
#include "trees/ListingParser.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

#include "base/Text.h"
#include "trees/ListingDialects.h"

namespace kestrel {

// Literals are split wherever a hexadecimal escape would otherwise swallow the next letter.
const std::string_view kColumnTables[5] = {
    " JAN  FEB  MAR  APR  MAY  JUN  JUL  AUG  SEP  OCT  NOV  DEC ",
    " JAN  F\x82"
    "V  MAR  AVR  MAI  JUN  JUL  AO\x96"
    "  SEP  OCT  NOV  D\x82"
    "C ",
    " JAN  FEB  MAR  APR  MAJ  JUN  JUL  AUG  SEP  OKT  NOV  DEC ",
    " 1\xD4\xC2"
    " 2\xD4\xC2"
    " 3\xD4\xC2"
    " 4\xD4\xC2"
    " 5\xD4\xC2"
    " 6\xD4\xC2"
    " 7\xD4\xC2"
    " 8\xD4\xC2"
    " 9\xD4\xC2"
    " 10\xD4"
    " 11\xD4"
    " 12\xD4"
    " ",
    " JAN  FEB  M\xC4"
    "R  ARP  MAI  JUN  JUL  AUG  SEP  OKT  NOV  DEZ ",
};

// Each month takes three bytes here, so a match at position pos gives month (pos + 1) / 3 + 1 in
// listingMonthNumber; the column tables above are searched in five-byte slices by findMonthColumn
// instead.
const std::string_view kNumberTables[5] = {
    "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC",
    "JANF\x82"
    "VMARAVRMAIJUNJULAO\x96"
    "SEPOCTNOVD\x82"
    "C",
    "JANFEBMARAPRMAJJUNJULAUGSEPOKTNOVDEC",
    "1\xD4\xC2"
    "2\xD4\xC2"
    "3\xD4\xC2"
    "4\xD4\xC2"
    "5\xD4\xC2"
    "6\xD4\xC2"
    "7\xD4\xC2"
    "8\xD4\xC2"
    "9\xD4\xC2"
    "10\xD4"
    "11\xD4"
    "12\xD4",
    "JANFEBM\xC4"
    "RARPMAIJUNJULAUGSEPOKTNOVDEZ",
};

// cutToSizeColumn with the month column already found.
static std::string cutAtMonthColumn(std::string_view line, int pos);

namespace {

// Returned by findMonthColumn and monthColumn when no month column is found; cutAtMonthColumn
// turns it into an empty string.
constexpr int kNoColumn = 9999;
// Compared case-insensitively with the listed name before name conversion, to tell the probe entry
// apart from real files.
constexpr std::string_view kProbeFile = "kestrel.chk";
constexpr int kLogError = 2;

// The first table that finds a month column decides; kNoColumn when none does.
int monthColumn(std::string_view upperText) {
    // Order matters: when slices of two tables both occur in a line, the earlier table's column
    // wins, even if the later table matches further left.
    for (std::string_view table : kColumnTables) {
        const int pos = findMonthColumn(table, upperText);
        if (pos != kNoColumn) return pos;
    }
    return kNoColumn;
}

// A whole decimal number that fits an int.
bool toInt(std::string_view text, int& out) {
    long long v = 0;
    // Values outside int's range fail rather than wrap, so a huge day or hour becomes a decode
    // error in buildListingRecord.
    if (!parseInt(text, v) || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

int toIntOrZero(std::string_view text) {
    // Zero stands for both a literal 0 and unreadable text; the fixed-width fields of
    // readDosColumns rely on that.
    int v = 0;
    return toInt(text, v) ? v : 0;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Quotes a text for one log line: control bytes are shown as \xNN so that nothing is hidden.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Example: the bytes a, CR, b come out as "a\x0Db" inside the quotes; bytes from 0x80 up
        // pass through unchanged.
        if (u < 0x20 || u == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// A DOS line read by fixed columns ("12-31-98  10:30PM  <DIR>  name"), for lines the dialect
// reader did not take. Returns false when it names no entry; harmless is set for "." and "..".
bool readDosColumns(std::string_view l, ListingColumns& c, bool& harmless) {
    // Fields sit at fixed offsets: month in bytes 0-1, day in 3-4, year from 6, time as the second
    // word. "12-31-98  10:30PM  <DIR>  name" reads as 31 December 1998, 22:30, a directory named
    // name.
    c = ListingColumns{};
    c.dos = true;
    c.directory = l.find("<DIR>") != std::string_view::npos;
    // Skips the date, the time and the size or <DIR> word; only "." and ".." count as harmless, an
    // empty rest does not.
    c.name = textAfterWords(l, 3);
    if (c.name.empty() || c.name == "." || c.name == "..") {
        harmless = !c.name.empty();
        return false;
    }
    const int month = toIntOrZero(l.substr(0, 2));
    if (month > 12) return false;
    c.month = std::max(month, 1);  // month 0 or junk reads as January
    c.day = std::string(l.substr(std::min<std::size_t>(3, l.size()), 2));
    // Servers set to four-digit years send "10-19-2012"; read the whole year then.
    if (l.size() >= 10 && std::all_of(l.begin() + 6, l.begin() + 10, isDigit)) {
        c.year = std::to_string(toIntOrZero(l.substr(6, 4)));
    } else {
        // Two-digit years pivot at 30: "05" gives 2005 and "98" gives 1998; an unreadable year
        // reads as 0 and therefore as 2000.
        const int yy = toIntOrZero(l.substr(std::min<std::size_t>(6, l.size()), 2));
        c.year = std::to_string(yy < 30 ? 2000 + yy : 1900 + yy);
    }
    c.hasYear = true;
    const std::string t = textAfterWords(l, 1);
    int hour = toIntOrZero(std::string_view(t).substr(0, 2));
    // The A or P is expected right after HH:MM, at offset 5 of the time word; 12PM stays 12 and
    // 12AM becomes 0.
    if (t.size() > 5 && t[5] == 'P') {
        if (hour < 12) hour += 12;
    } else if (t.size() > 5 && t[5] == 'A' && hour == 12) {
        hour = 0;
    }
    c.hasTime = true;
    c.hour = std::to_string(hour);
    c.minute = t.size() > 3 ? t.substr(3, 2) : std::string();
    // Directories get size 0; other entries take the third word, up to the next space.
    c.size.assign(1, '0');
    if (!c.directory) {
        const std::string afterTwo = textAfterWords(l, 2);
        c.size = afterTwo.substr(0, afterTwo.find(' '));
    }
    return true;
}

// A UNIX line read by its month column, for lines the dialect reader did not take.
bool readUnixColumns(std::string_view line, int column, ListingColumns& c, bool& harmless) {
    c = ListingColumns{};
    // line is not empty here, because readListingLine returns on an empty line before any reader
    // runs.
    c.directory = line[0] == 'D' || line[0] == 'd';
    c.sizeExact = line[0] != 'l' && line[0] != 'L';
    // The cut line starts at the size column, so its fields are size, month, day, year or time,
    // then the name: "123 Mar  3 12:01 a b" gives 123, March, 3, 12:01 and "a b".
    const std::string sizeLine = cutAtMonthColumn(line, column);
    // The name is read first so that "." and ".." are reported as harmless even when the other
    // fields are missing.
    c.name = listingField(sizeLine, 5, true);
    if (c.name == "." || c.name == "..") {
        harmless = true;
        return false;
    }
    if (sizeLine.empty() || c.name.empty()) return false;
    c.size = listingField(sizeLine, 1, false);
    // A month text found in no table reads as January through listingMonthNumber.
    c.month = listingMonthNumber(upperCase(listingField(sizeLine, 2, false)));
    c.day = listingField(sizeLine, 3, false);
    const std::string field4 = listingField(sizeLine, 4, false);
    const std::size_t colon = field4.find(':');
    // A colon marks a time, and anything else is the year; only two minute digits are kept, so
    // seconds are dropped.
    if (colon != std::string::npos) {
        c.hasTime = true;
        c.hour = field4.substr(0, colon);
        c.minute = field4.substr(colon + 1, 2);
    } else {
        c.hasYear = true;
        c.year = field4;
    }
    return true;
}

// Hoare quicksort with the middle element as pivot, so that equal keys end where this order
// puts them. Recurses into the smaller part only: the depth stays logarithmic whatever a
// server sends.
void quickSort(std::vector<std::string_view>& keys, std::vector<std::size_t>& order,
               std::ptrdiff_t lo, std::ptrdiff_t hi) {
    while (lo < hi) {
        // p is an index, not a copied key: every comparison reads keys[p] wherever the pivot sits
        // at that moment.
        std::ptrdiff_t i = lo, j = hi, p = lo + (hi - lo) / 2;
        do {
            while (compareText(keys[i], keys[p]) < 0) ++i;
            while (compareText(keys[j], keys[p]) > 0) --j;
            if (i <= j) {
                if (i != j) {
                    std::swap(keys[i], keys[j]);
                    std::swap(order[i], order[j]);
                }
                // When a swap moves the pivot, p follows it to its new slot; without this, later
                // comparisons would use another element's key.
                if (p == i)
                    p = j;
                else if (p == j)
                    p = i;
                ++i;
                --j;
            }
        } while (i <= j);
        // Recursing on the smaller part and looping on the larger bounds the stack depth to about
        // log2 of the item count.
        if (j - lo < hi - i) {
            if (lo < j) quickSort(keys, order, lo, j);
            lo = i;
        } else {
            if (i < hi) quickSort(keys, order, i, hi);
            hi = j;
        }
    }
}

}  // namespace

// The table is cut into five-byte slices taken every five bytes, at most twelve of them. The
// result is the start index of the leftmost match plus one, or kNoColumn.
int findMonthColumn(std::string_view table, std::string_view text) {
    // The smallest position of any slice is the first position where one of them starts, so
    // one pass over the text that stops there gives it (a listing is parsed three times per
    // line; searching each slice through the whole line was the parser's main cost).
    std::string_view slices[12];
    int count = 0;
    // Marks the bytes that begin some slice; all other text bytes are skipped without a
    // comparison.
    bool firstByte[256] = {};
    for (std::size_t k = 0; k < 12 && 5 * k < table.size(); ++k) {
        slices[count] = table.substr(5 * k, 5);
        firstByte[static_cast<unsigned char>(slices[count][0])] = true;
        ++count;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!firstByte[static_cast<unsigned char>(text[i])]) continue;
        const std::string_view rest = text.substr(i);
        for (int k = 0; k < count; ++k) {
            const std::string_view s = slices[k];
            if (rest.size() < s.size()) continue;
            std::size_t j = 1;  // the first byte matched already or is checked below
            while (j < s.size() && rest[j] == s[j]) ++j;
            // The first byte is checked here as well, since firstByte only tells that some slice,
            // not this one, starts with it.
            if (j == s.size() && rest[0] == s[0]) return static_cast<int>(i) + 1;
        }
    }
    return kNoColumn;
}

std::string cutToSizeColumn(std::string_view line) {
    // The line is upper-cased for the search only; the cut keeps the line's own case.
    return cutAtMonthColumn(line, monthColumn(upperCase(line)));
}

static std::string cutAtMonthColumn(std::string_view line, int pos) {
    if (pos == kNoColumn) return {};
    // Two back from the month column: a one-digit size stays whole.
    for (int q = pos - 2; q >= 1; --q)
        if (line[static_cast<std::size_t>(q - 1)] == ' ')
            return std::string(line.substr(static_cast<std::size_t>(q)));
    return {};
}

// Fields are numbered from 1 and separated by runs of spaces; with toEnd, the nth field and
// everything after it are returned.
std::string listingField(std::string_view text, int n, bool toEnd) {
    std::size_t pos = 0, start = 0, stop = 0;
    int endsReached = 0;
    for (int f = 1; f <= n; ++f) {
        start = pos;
        const std::size_t space = text.find(' ', pos);
        if (space == std::string_view::npos) {
            stop = text.size();
            pos = text.size();
            ++endsReached;
        } else {
            stop = space;
            pos = space;
        }
        if (n > 1)
            while (pos < text.size() && text[pos] == ' ') ++pos;
    }
    // Reaching the line's end a second time means field n lies past the last field, as for field 3
    // of "123 Mar".
    if (endsReached > 1) return {};
    return std::string(toEnd ? text.substr(start) : text.substr(start, stop - start));
}

// Skips n words and the spaces after each; the rest keeps its own spacing, so textAfterWords("a  b
// c", 1) is "b c".
std::string textAfterWords(std::string_view text, int n) {
    std::size_t pos = 0;
    for (int w = 0; w < n; ++w) {
        while (pos < text.size() && text[pos] != ' ') ++pos;
        while (pos < text.size() && text[pos] == ' ') ++pos;
    }
    return std::string(text.substr(pos));
}

int listingMonthNumber(std::string_view upperMonth) {
    if (upperMonth.empty()) return 1;
    for (std::string_view table : kNumberTables) {
        const std::size_t pos = table.find(upperMonth);
        // The text may match anywhere in a table: "FEB" at position 3 gives 4 / 3 + 1 = 2, and
        // "DEC" at 33 gives 12.
        if (pos != std::string_view::npos) return static_cast<int>(pos + 1) / 3 + 1;
    }
    return 1;
}

bool isUnsafeRemoteName(std::string_view name) {
    // The explicit length of 4 keeps the NUL byte in the set, so a slash, CR, LF or NUL refuses a
    // name, as do empty, "." and "..".
    return name.empty() || name == "." || name == ".." ||
           name.find_first_of(std::string_view("/\r\n\0", 4)) != std::string_view::npos;
}

ListingItem readListingLine(std::string_view line, int startYear) {
    ListingItem item;
    if (line.empty()) return item;
    if (line.find("ls: .:") != std::string_view::npos) {
        // The server could not list the directory: its contents are unknown.
        item.outcome = ListingLine::notUnderstood;
        return item;
    }
    ListingColumns& c = item.columns;
    // The dialect readers come first; the column readers below see only lines that both reject.
    bool harmless = false, read = readUnixLine(line, c) || readDosLine(line, c);
    if (!read) {
        // A month column sends the line to the UNIX column reader and a leading digit to the DOS
        // one; any other line is harmless only if it is a total line.
        const int column = monthColumn(upperCase(line));
        if (column != kNoColumn)
            read = readUnixColumns(line, column, c, harmless);
        else if (isDigit(line[0]))
            read = readDosColumns(line, c, harmless);
        else
            harmless = isListingTotalLine(line);
    }
    // The dialect readers do not filter "." and "..", so these names are dropped here whichever
    // reader took the line.
    if (read && (c.name == "." || c.name == "..")) {
        read = false;
        harmless = true;
    }
    if (!read) {
        item.outcome = harmless ? ListingLine::nothing : ListingLine::notUnderstood;
        return item;
    }
    if (c.dos) {
        // DOS names arrive in lower case. A date of an earlier year than the program's start
        // shows its day only; otherwise the time stays and the year is inferred as for UNIX.
        c.name = lowerCase(c.name);
        long long year = 0;
        // Example with startYear 2024: a 2019 date keeps its year and loses its time, while a 2024
        // date keeps its time and has its year inferred later from today.
        if (c.hasYear && parseInt(c.year, year) && year < startYear)
            c.hasTime = false;
        else
            c.hasYear = false;
    }
    item.outcome = ListingLine::entry;
    // One key form for every dialect, so that a listing mixing them still sorts by name.
    item.key.assign(c.directory ? "D-" : "F-");
    item.key += c.name;
    return item;
}

void sortListing(std::vector<ListingItem>& items) {
    if (items.size() < 2) return;
    // The keys are views of the items' own key strings, which stay in place until the sort ends;
    // only then are the items moved.
    std::vector<std::string_view> keys;
    std::vector<std::size_t> order;
    keys.reserve(items.size());
    order.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        keys.push_back(items[i].key);
        order.push_back(i);
    }
    quickSort(keys, order, 0, static_cast<std::ptrdiff_t>(items.size()) - 1);
    std::vector<ListingItem> sorted;
    sorted.reserve(items.size());
    // order[k] holds the original index of the item that sorts k-th.
    for (std::size_t i : order) sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

ListingRecord buildListingRecord(const ListingColumns& c, const ListingOptions& options,
                                 int todayYear, int todayMonth) {
    ListingRecord result;
    TDetail& record = result.detail;
    bool& decodeError = result.decodeError;
    record.kind = c.directory ? kindDirectory : kindFile;
    record.path = options.tree.conversion.dir(options.currentPath);

    long long size = 0;
    // A missing, non-numeric or negative size sets decodeError and reads as 0.
    if (!parseInt(c.size, size) || size < 0) {
        decodeError = true;
        size = 0;
    }
    record.size = size;
    record.sizeExact = c.sizeExact;

    const int month = c.month;
    int day = 0, year = 0, hour = 0, minute = 0;
    if (!toInt(c.day, day)) decodeError = true;
    if (c.hasTime) {
        if (!toInt(c.hour, hour)) decodeError = true;
        if (!toInt(c.minute, minute)) decodeError = true;
    }
    // Example with today in March 2024: "Dec 24 12:00" is taken as 2023, and "Mar  3 10:05" as
    // 2024.
    if (!c.hasYear)  // a time instead of a year: within the last twelve months
        year = month > todayMonth ? todayYear - 1 : todayYear;
    else if (!toInt(c.year, year))
        decodeError = true;

    TDateTime date = 0, time = 0;
    // When the date does not encode, the day before is tried, so a day one past what tryEncodeDate
    // accepts still gives a date; only when both attempts fail is the date unknown.
    result.dateKnown =
        tryEncodeDate(year, month, day, date) || tryEncodeDate(year, month, day - 1, date);
    if (!result.dateKnown) {
        decodeError = true;
        date = 0;
    }
    // 24:00 moves to the next day only when the date is known.
    if (hour == 24 && minute == 0 && result.dateKnown) {
        date += 1;  // 24:00 ends the day: the next day's midnight
        hour = 0;
    }
    if (!tryEncodeTime(hour, minute, 0, 0, time)) {
        decodeError = true;
        time = 0;
    }
    record.dateTime = date + time;

    std::string name = c.name;
    const std::size_t arrow = name.find("->");
    // A link's "name -> target" keeps only the part before the space in front of the arrow, so "a
    // -> b" becomes "a".
    if (arrow != std::string::npos) name.resize(arrow > 0 ? arrow - 1 : 0);
    // The probe is known by the name the server lists, whatever case it stores names in.
    const bool probe = sameText(name, kProbeFile);
    record.name = options.tree.conversion.file(name);

    // The probe check comes first, so the probe is never added to the tree, whatever its name.
    if (probe)
        result.outcome = ListingLine::probe;
    else if (record.name.empty())
        result.outcome = ListingLine::notUnderstood;
    else if (isUnsafeRemoteName(record.name))
        result.outcome = ListingLine::refused;
    else
        result.outcome = ListingLine::entry;
    return result;
}

ListingReport parseListing(FileTree& tree, TreeNode* parent, std::vector<std::string>& lines,
                           const ListingOptions& options, ListingState& state,
                           const form::WorkContext& work) {
    ListingReport report;
    report.lines = lines.size();
    int todayYear = options.todayYear, todayMonth = options.todayMonth;
    // Zero in either field means not given, and both are then taken from the clock.
    if (todayYear == 0 || todayMonth == 0) {
        const DateParts now = decodeDateTime(nowDateTime());
        todayYear = now.year;
        todayMonth = now.month;
    }
    const int startYear = options.startYear != 0 ? options.startYear : todayYear;

    // Every node is added between beginUpdate and endUpdate; a stop only ends the loop, so
    // endUpdate is still reached.
    tree.beginUpdate();
    std::vector<ListingItem> items;
    items.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ListingItem item = readListingLine(lines[i], startYear);
        item.index = i;
        if (item.outcome == ListingLine::notUnderstood) {
            report.notUnderstood.push_back(lines[i]);
            work.log(kLogError, "Listing line not understood: " + quoted(lines[i]));
        }
        items.push_back(std::move(item));
    }
    auto note = [&](const ListingItem& item, ListingLine outcome, const ListingRecord* built) {
        if (!options.recordLines) return;
        ListingReport::LineResult r;
        r.index = item.index;
        r.outcome = outcome;
        if (built) {
            r.detail = built->detail;
            r.decodeError = built->decodeError;
        }
        report.lineResults.push_back(std::move(r));
    };
    // Non-entries are noted now and entries only after sorting, which is why lineResults is sorted
    // by index again at the end.
    for (const ListingItem& item : items)
        if (item.outcome != ListingLine::entry) note(item, item.outcome, nullptr);
    sortListing(items);

    const std::string count = std::to_string(lines.size());
    std::size_t i = 0;
    for (; i < items.size() && !work.stopping(); ++i) {
        const ListingItem& item = items[i];
        if (item.outcome == ListingLine::entry) {
            const ListingRecord built =
                buildListingRecord(item.columns, options, todayYear, todayMonth);
            const TDetail& record = built.detail;
            // The flag is only set here, never cleared, so through ListingState it outlives this
            // listing.
            if (built.decodeError) state.decodeError = true;
            // An entry whose date could not be read must not pull the oldest date down to 1899.
            const bool dateKnown = built.dateKnown;
            ListingLine kind = built.outcome;
            switch (kind) {
                case ListingLine::nothing:
                case ListingLine::ignored:
                    break;
                case ListingLine::notUnderstood:
                    report.notUnderstood.push_back(lines[item.index]);
                    work.log(kLogError, "Listing line not understood: " + quoted(lines[item.index]));
                    break;
                case ListingLine::refused:
                    report.refusedNames.push_back(record.name);
                    work.log(kLogError, "Remote name refused: " + quoted(record.name));
                    break;
                case ListingLine::probe:
                    // The server time is stored only for a probe whose record path is empty and
                    // whose date was read, and only when checkPCTime is given and non-zero and a
                    // target exists.
                    if (record.path.empty() && dateKnown && options.checkPCTime &&
                        *options.checkPCTime != 0 && options.checkServerTime) {
                        *options.checkServerTime = record.dateTime;
                        if (options.storeSite) options.storeSite();
                    }
                    break;
                case ListingLine::entry:
                    if (options.refreshIgnore && options.isIgnored && options.isIgnored(record)) {
                        kind = ListingLine::ignored;
                    } else {
                        addDetailNode(tree, parent, record, options.tree);
                        ++report.added;
                    }
                    break;
            }
            // Only added or ignored entries and the probe can lower the oldest date; refused names
            // and unread lines cannot.
            if ((kind == ListingLine::entry || kind == ListingLine::ignored ||
                 kind == ListingLine::probe) &&
                dateKnown && record.dateTime < state.oldestRemoteDate)
                state.oldestRemoteDate = record.dateTime;
            note(item, kind, &built);
        }
        work.status("Processing directory listing: " + std::to_string(i + 1) + " of " + count +
                    " files");
        // Every fiftieth item lets the caller's loop run, so a long listing does not hold it up.
        if ((i + 1) % 50 == 0) work.letLoopRun();
    }
    // i stops short of the end only when work.stopping ended the loop.
    report.stopped = i < items.size();
    if (options.recordLines)
        std::sort(report.lineResults.begin(), report.lineResults.end(),
                  [](const auto& a, const auto& b) { return a.index < b.index; });

    // An incomplete or stopped listing flags its parent node, or the root when parent is null.
    if (report.incomplete() || report.stopped) {
        if (parent)
            parent->setListingIncomplete(true);
        else
            tree.setRootListingIncomplete(true);
    }
    work.status("Processed: " + count + " files. Total files: " + std::to_string(tree.count()));
    tree.endUpdate();
    return report;
}

int programStartYear() {
    // The function-local static is read once, on the first call, so a run that crosses New Year
    // keeps its start year.
    static const int year = decodeDateTime(nowDateTime()).year;
    return year;
}

ListingOptions listingOptions(const OptionsSettings& settings, int startYear) {
    ListingOptions o;
    // Zero asks for the program's start year.
    o.startYear = startYear != 0 ? startYear : programStartYear();
    o.refreshIgnore = settings.refreshIgnore;
    o.tree.expandTree = settings.expandTree;
    return o;
}

ListingReport parseListing(FileTree& tree, TreeNode* parent, std::vector<std::string>& lines,
                           ListingOptions options, form::RunState& run,
                           const form::WorkContext& work) {
    // options is a copy, so setting currentPath here leaves the caller's options unchanged.
    options.currentPath = run.currentPath;
    // The run's flag and oldest date go in and come back out, so the listings of one run
    // accumulate into them.
    ListingState state{run.decodeError, run.oldestRemoteDate};
    const ListingReport report = parseListing(tree, parent, lines, options, state, work);
    run.decodeError = state.decodeError;
    run.oldestRemoteDate = state.oldestRemoteDate;
    return report;
}

}  // namespace kestrel
