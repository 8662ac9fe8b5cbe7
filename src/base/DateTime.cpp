/*
 * Converts between calendar dates and TDateTime, and formats such values as English text. Encoding
 * subtracts kEpochOffset from daysFromCivil. Decoding rounds once to milliseconds, splits off
 * whole days and hands them to civilFromDays. Part extraction, truncation, Unix time and
 * formatting all build on the DateParts that decodeDateTime yields, and the Unix conversions go
 * through the local time zone with localtime_r and mktime.
 */
#include "base/DateTime.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace kestrel {
namespace {

constexpr long long kMsPerDay = 86400000LL;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from March so that February, with its leap day, ends the year: January and
    // February belong to the previous year.
    y -= m <= 2;
    // Floor division by 400 also for negative years; the 146097 below is 400 × 365 plus 97 leap
    // days.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: March is index 0 and February 11, and (153 × index + 2) / 5
    // gives the days before that month, e.g. index 2 (May) gives 61.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civilFromDays(long long z, int& y, int& m, int& d) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
}

// constexpr: date functions may be called from other files' static initializers.
constexpr long long kEpochOffset = daysFromCivil(1899, 12, 30);  // day 0 of TDateTime

const char* const kShortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};

std::string number(int value, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    return buf;
}

}  // namespace

bool isLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

bool isValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month);
}

bool isValidTime(int hour, int minute, int second, int msec) {
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
           msec >= 0 && msec < 1000;
}

bool tryEncodeDate(int year, int month, int day, TDateTime& out) {
    if (!isValidDate(year, month, day)) return false;
    // Example: 1900-01-01 lies two days after 1899-12-30 and encodes as 2.0.
    out = static_cast<double>(
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
        kEpochOffset);
    return true;
}

bool tryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out) {
    if (!isValidTime(hour, minute, second, msec)) return false;
    // Example: 12:00:00.000 is 43,200,000 of 86,400,000 ms, so 0.5.
    out = ((hour * 3600.0 + minute * 60.0 + second) * 1000.0 + msec) / kMsPerDay;
    return true;
}

TDateTime encodeDate(int year, int month, int day) {
    // A 0 result cannot tell an invalid date from 1899-12-30 itself; callers that must know use
    // tryEncodeDate.
    TDateTime d = 0;
    return tryEncodeDate(year, month, day, d) ? d : 0;
}

TDateTime encodeTime(int hour, int minute, int second, int msec) {
    TDateTime t = 0;
    return tryEncodeTime(hour, minute, second, msec, t) ? t : 0;
}

TDateTime encodeDateTime(int year, int month, int day, int hour, int minute, int second) {
    return encodeDate(year, month, day) + encodeTime(hour, minute, second);
}

DateParts decodeDateTime(TDateTime dt) {
    // Round once to whole milliseconds so that date and time never disagree
    // (23:59:59.9996 belongs to the next day, as 00:00:00.000).
    const long long total = std::llround(dt * kMsPerDay);
    // Division truncates toward zero, so a negative total leaves a negative remainder that the
    // next step moves into the previous day. Example: -0.25 gives days 0 and ms -21,600,000, then
    // ms 64,800,000 and days -1, i.e. 1899-12-29 18:00.
    long long days = total / kMsPerDay;
    long long ms = total % kMsPerDay;
    if (ms < 0) {
        ms += kMsPerDay;
        --days;
    }
    DateParts p;
    civilFromDays(days + kEpochOffset, p.year, p.month, p.day);
    p.hour = static_cast<int>(ms / 3600000);
    p.minute = static_cast<int>(ms / 60000 % 60);
    p.second = static_cast<int>(ms / 1000 % 60);
    p.msec = static_cast<int>(ms % 1000);
    // 1899-12-30 was a Saturday.
    p.dayOfWeek = static_cast<int>(((days % 7) + 7 + 6) % 7) + 1;
    return p;
}

TDateTime datePart(TDateTime dt) {
    // Adding half a millisecond matches decodeDateTime's rounding: a value less than half a
    // millisecond before midnight belongs to the next day.
    return std::floor(dt + 0.5 / kMsPerDay);
}

TDateTime timePart(TDateTime dt) {
    const double t = dt - datePart(dt);
    // Such a value gives a slightly negative difference, which is clamped to 0 (midnight).
    return t < 0 ? 0 : t;
}

TDateTime truncateToMinute(TDateTime dt) {
    // Decoding rounds to whole milliseconds first, so 10:59:59.9996 truncates to 11:00.
    const DateParts p = decodeDateTime(dt);
    return encodeDate(p.year, p.month, p.day) + encodeTime(p.hour, p.minute, 0);
}

TDateTime nowDateTime() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t secs = system_clock::to_time_t(now);
    // fromUnixTime works in whole seconds, so the millisecond remainder of the same clock reading
    // is added separately.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    return fromUnixTime(secs) + static_cast<double>(ms) / kMsPerDay;
}

TDateTime fromUnixTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return encodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday) +
           encodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::time_t toUnixTime(TDateTime dt) {
    const DateParts p = decodeDateTime(dt);
    std::tm tm{};
    tm.tm_year = p.year - 1900;
    tm.tm_mon = p.month - 1;
    tm.tm_mday = p.day;
    tm.tm_hour = p.hour;
    tm.tm_min = p.minute;
    tm.tm_sec = p.second;
    // -1 lets mktime decide whether daylight saving time applies on that local date; milliseconds
    // are dropped.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::string formatDateTime(std::string_view format, TDateTime dt) {
    const DateParts p = decodeDateTime(dt);
    std::string out;
    // Holds the last letter token, kept across separators and quoted text. An m printed as minutes
    // is stored as n, so the m of "hh:mm" follows the hour but a further m reads as a month.
    char previousToken = 0;
    std::size_t i = 0;
    auto runLength = [&](char lower) {
        std::size_t n = 0;
        while (i + n < format.size() && (format[i + n] | 0x20) == lower) ++n;
        return n;
    };
    while (i < format.size()) {
        const char c = format[i];
        // OR with 0x20 folds an ASCII capital to its small letter, so "MM" and "mm" are one token.
        const char lower = static_cast<char>(c | 0x20);
        if (c == '\'' || c == '"') {
            // A quote without a partner copies the rest of the format, and i then lands past the
            // end.
            const std::size_t close = format.find(c, i + 1);
            const std::size_t end = close == std::string_view::npos ? format.size() : close;
            out.append(format.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (!(lower >= 'a' && lower <= 'z')) {
            out += c;
            ++i;
            continue;
        }
        // A whole run of one letter in either case is a single token.
        std::size_t n = runLength(lower);
        switch (lower) {
            case 'd':
                if (n == 1)
                    out += std::to_string(p.day);
                else if (n == 2)
                    out += number(p.day, 2);
                else if (n == 3)
                    out += kShortDays[p.dayOfWeek - 1];
                else
                    out += kLongDays[p.dayOfWeek - 1], n = 4;
                break;
            case 'm':
                // Example: in "dd/mm/yyyy hh:mm:ss" the first mm follows d and prints the month,
                // and the second follows hh and prints minutes; mmm and mmmm always print month
                // names.
                if (previousToken == 'h' && n <= 2) {
                    out += n == 1 ? std::to_string(p.minute) : number(p.minute, 2);
                } else if (n == 1)
                    out += std::to_string(p.month);
                else if (n == 2)
                    out += number(p.month, 2);
                else if (n == 3)
                    out += kShortMonths[p.month - 1];
                else
                    out += kLongMonths[p.month - 1], n = 4;
                break;
            case 'y':
                // One or two y give two digits (year 345 gives "45"); three or more give four
                // digits ("0345") and consume the whole run.
                out += n <= 2 ? number(p.year % 100, 2) : number(p.year, 4);
                break;
            case 'h':
                out += n == 1 ? std::to_string(p.hour) : number(p.hour, 2),
                    n = std::min<std::size_t>(n, 2);
                break;
            case 'n':
                out += n == 1 ? std::to_string(p.minute) : number(p.minute, 2),
                    n = std::min<std::size_t>(n, 2);
                break;
            case 's':
                out += n == 1 ? std::to_string(p.second) : number(p.second, 2),
                    n = std::min<std::size_t>(n, 2);
                break;
            case 'z':
                out += n < 3 ? std::to_string(p.msec) : number(p.msec, 3),
                    n = std::min<std::size_t>(n, 3);
                break;
            default:
                out.append(format.substr(i, n));
                break;
        }
        if (lower != 'm' || previousToken != 'h')
            previousToken = lower;
        else
            previousToken = 'n';
        // Advances by the letters the token used; a case that shortened n leaves the rest for the
        // next pass, e.g. hhh prints hh and then h again.
        i += n;
    }
    return out;
}

}  // namespace kestrel
