// The remote listing parser: turns the lines a server sent for one LIST into records under the
// directory's node in the remote tree.
//
// Three stages: read every line into the columns of a UNIX long listing, whatever its dialect
// (ListingDialects: UNIX lines with month names in many languages or numeric dates, DOS, IIS
// and OS/2 lines; the month-column and fixed-column readings take what it does not), sort
// the lines directories first then files by name (compareText), then build one TDetail per
// line and add it. The probe file "kestrel.chk" feeds the site's server clock instead of the
// tree. Lines that yield nothing and are not known to be harmless ("total N", "." and "..")
// are "not understood": logged, counted, and the directory's listing is marked incomplete so
// that nothing is ever deleted because a line could not be read. Names that would be unsafe
// on disk or on the control connection are refused and logged.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/DateTime.h"
#include "config/Settings.h"
#include "form/RunState.h"
#include "form/WorkContext.h"
#include "trees/FileTree.h"
#include "trees/ListingDialects.h"
#include "trees/TreeOps.h"

namespace kestrel {

// Month tables, byte for byte: English, French, Scandinavian, Chinese, German.
// Column tables are read as 12 slices of 5 bytes; number tables hold 3 bytes per month.
extern const std::string_view kColumnTables[5];
extern const std::string_view kNumberTables[5];

// Smallest 1-based position in text where any 5-byte slice of the table occurs; 9999 if none.
int findMonthColumn(std::string_view table, std::string_view text);
// The line from the start of its size column, or "" when no month column is found.
std::string cutToSizeColumn(std::string_view line);
// Field n (1-based) of a text whose fields are separated by runs of spaces, "" when it does
// not exist; with toEnd, everything from the field's start to the end of the text.
std::string listingField(std::string_view text, int n, bool toEnd);
// The text after the first n words (a word: non-spaces plus the spaces after them).
std::string textAfterWords(std::string_view text, int n);
// 1..12 from the number tables (text upper-cased by the caller); 1 when no table holds it.
int listingMonthNumber(std::string_view upperMonth);

// Window state that lives across the listings of one refresh.
struct ListingState {
    bool decodeError = false;  // a size, day, year, hour or minute field did not convert
    TDateTime oldestRemoteDate = form::kNoRemoteDate;
};

struct ListingOptions {
    std::string currentPath;  // relative path of the listed directory, "" for the root
    // Calendar year of the PC clock when the program started (DOS dates of earlier years
    // show their day only); 0 takes the PC clock's year now.
    int startYear = 0;
    // "Today" for the year inference of entries that show a time; 0 takes the PC clock.
    int todayYear = 0;
    int todayMonth = 0;
    bool refreshIgnore = false;                     // leave ignored entries out
    std::function<bool(const TDetail&)> isIgnored;  // the ignore test, without marking
    TreeOptions tree;  // name conversion and "expandTree", as addDetailNode takes them
    // The active site's clock probe; null when there is no site. When checkPCTime is not 0
    // the probe file's listed time goes into checkServerTime and storeSite runs.
    TDateTime* checkPCTime = nullptr;
    TDateTime* checkServerTime = nullptr;
    std::function<void()> storeSite;
    bool recordLines = false;  // keep what each line gave in ListingReport::lineResults
};

// The PC clock's calendar year when the program started: read on the first call (each front
// end makes it at start-up) and kept, so that a session running over New Year keeps it.
int programStartYear();

// "refreshIgnore" and "expandTree" from the settings, and the start year (0: the program's);
// the caller adds the ignore test, the name conversion and the site's probe times. The sync
// and the listing command both build their options here, so they read dates alike.
ListingOptions listingOptions(const OptionsSettings& settings, int startYear);

// What one line gave.
enum class ListingLine { nothing, notUnderstood, refused, probe, ignored, entry };

struct ListingReport {
    // What one line of the listing gave (kept only when ListingOptions::recordLines is set).
    struct LineResult {
        std::size_t index = 0;  // position in the listing as sent
        ListingLine outcome = ListingLine::nothing;
        TDetail detail;  // for entries, ignored entries, the probe and refused names
        bool decodeError = false;  // a number or the date in this line did not convert
    };
    std::size_t lines = 0;                   // lines handed in
    std::size_t added = 0;                   // entries added to the tree
    std::vector<std::string> notUnderstood;  // lines that yielded nothing and are not harmless
    std::vector<std::string> refusedNames;   // unsafe names left out
    bool stopped = false;
    std::vector<LineResult> lineResults;     // in listing order
    bool incomplete() const { return !notUnderstood.empty(); }
};

// Stage 1 for one line: the line read in whichever dialect it speaks into the columns of a
// UNIX long listing, with its sort key (directories "D", files "F", then the name).
struct ListingItem {
    ListingLine outcome = ListingLine::nothing;  // entry, nothing (harmless) or notUnderstood
    std::string key;
    ListingColumns columns;
    std::size_t index = 0;  // position in the listing as sent
};
ListingItem readListingLine(std::string_view line, int startYear);
// Stage 2: by key, compareText order (directories before files; lines giving nothing first).
void sortListing(std::vector<ListingItem>& items);
struct ListingRecord {
    ListingLine outcome = ListingLine::nothing;
    TDetail detail;            // path, kind, size, dateTime and name
    bool decodeError = false;  // a numeric field did not convert, or the date/time is invalid
    bool dateKnown = false;    // false: the date stayed invalid after the day-before fallback
};
// Stage 3 for one line's columns. A date that stays invalid after the day-before fallback
// gives date 0. Touches neither the tree, nor the probe times, nor oldestRemoteDate.
ListingRecord buildListingRecord(const ListingColumns& columns, const ListingOptions& options,
                                 int todayYear, int todayMonth);

// A name no entry may carry: empty, ".", "..", or holding "/", CR, LF or NUL.
bool isUnsafeRemoteName(std::string_view name);

// The whole parse of one directory's listing into the tree under parent (nullptr: the root).
// The lines are read, not changed. Status texts, FTP log lines and the loop pass
// every 50 lines go through work; work.stopping() ends the parse between lines.
ListingReport parseListing(FileTree& tree, TreeNode* parent, std::vector<std::string>& lines,
                           const ListingOptions& options, ListingState& state,
                           const form::WorkContext& work);
// The same for the window: currentPath comes from the run state (options.currentPath is not
// used), and decodeError and oldestRemoteDate go back into it.
ListingReport parseListing(FileTree& tree, TreeNode* parent, std::vector<std::string>& lines,
                           ListingOptions options, form::RunState& run,
                           const form::WorkContext& work);

}  // namespace kestrel
