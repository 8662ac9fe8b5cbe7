// TDateTime: days since 30 December 1899 as a double, the time of day as the fraction.
// Local time throughout; file times are converted with the local time zone.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace kestrel {

using TDateTime = double;

constexpr double kMinutesPerDay = 1440.0;
constexpr double kOneMinute = 1.0 / kMinutesPerDay;

bool isLeapYear(int year);
int daysInMonth(int year, int month);
bool isValidDate(int year, int month, int day);
bool isValidTime(int hour, int minute, int second, int msec = 0);

// Encoders return false (and leave out untouched) for an invalid date or time.
bool tryEncodeDate(int year, int month, int day, TDateTime& out);
bool tryEncodeTime(int hour, int minute, int second, int msec, TDateTime& out);
TDateTime encodeDate(int year, int month, int day);                    // 0 when invalid
TDateTime encodeTime(int hour, int minute, int second, int msec = 0);  // 0 when invalid
TDateTime encodeDateTime(int year, int month, int day, int hour, int minute, int second);

struct DateParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;
    int dayOfWeek = 7;  // 1 = Sunday … 7 = Saturday
};
DateParts decodeDateTime(TDateTime dt);

TDateTime datePart(TDateTime dt);  // whole days
TDateTime timePart(TDateTime dt);  // fraction of a day, >= 0
TDateTime truncateToMinute(TDateTime dt);

TDateTime nowDateTime();                // local time, millisecond resolution
TDateTime fromUnixTime(std::time_t t);  // local time zone
std::time_t toUnixTime(TDateTime dt);   // local time zone

// English formatting with the tokens of the original formats, case-insensitive:
// d dd ddd dddd, m mm mmm mmmm (m after an hour token means minutes), yy yyyy, h hh, n nn,
// s ss, z zzz; text in '…' or "…" is copied; every other character is copied as it stands.
// Examples: "dddd, dd mmm yyyy", "hh:nn:ss", "dd/mm/yyyy hh:mm:ss", "MM/DD/YY HH:MM:SS".
std::string formatDateTime(std::string_view format, TDateTime dt);

}  // namespace kestrel
