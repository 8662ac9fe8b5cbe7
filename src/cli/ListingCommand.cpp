// `kestrel-cli listing FILE [--today YYYY-MM-DD]`: reads a saved LIST output (one listing line
// per line, as the server sent it; a CR before the LF is a line end, any other byte is kept, as
// the FTP client keeps it) and runs the sync's parser on it. It prints what each line gave, in
// the listing's order: line number, then "dir"/"file" with name, size, date and time, or
// "refused name", "not understood" or "nothing" with the text; TAB-separated. Then the counts,
// and whether a date or number could not be decoded. Users send this output when a server's
// listings are not understood.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "base/DateTime.h"
#include "base/Text.h"
#include "cli/Commands.h"
#include "trees/ListingParser.h"

namespace kestrel::cli {

namespace {

const char kListingUsage[] = "Usage: kestrel-cli listing FILE [--today YYYY-MM-DD]\n";

bool parseDay(const std::string& text, int& year, int& month, int& day) {
    long long y = 0, m = 0, d = 0;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    if (!parseInt(text.substr(0, 4), y) || !parseInt(text.substr(5, 2), m) ||
        !parseInt(text.substr(8, 2), d))
        return false;
    year = static_cast<int>(y);
    month = static_cast<int>(m);
    day = static_cast<int>(d);
    return isValidDate(year, month, day);
}

// Lines end in LF or CR LF; a last line without a line end still counts.
std::vector<std::string> splitLines(const std::string& content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Control bytes shown as \xNN, so that a line shows exactly what the server sent.
std::string shown(const std::string& text) {
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            static const char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

// A name as sent, control bytes escaped; in quotes when spaces at either end would hide.
std::string shownName(const std::string& name) {
    if (!name.empty() && name.front() != ' ' && name.back() != ' ') return shown(name);
    return '"' + shown(name) + '"';
}

}  // namespace

int runListingCommand(const Args& args, std::ostream& out, std::ostream& err) {
    std::string file;
    int year = 0, month = 0, day = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--today") {
            if (i + 1 >= args.size() || !parseDay(args[i + 1], year, month, day)) {
                err << "kestrel-cli listing: --today needs a date YYYY-MM-DD\n" << kListingUsage;
                return 2;
            }
            ++i;
        } else if (file.empty() && !args[i].empty() && args[i][0] != '-') {
            file = args[i];
        } else {
            err << "kestrel-cli listing: unexpected argument \"" << args[i] << "\"\n"
                << kListingUsage;
            return 2;
        }
    }
    if (file.empty()) {
        err << kListingUsage;
        return 2;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        err << "kestrel-cli listing: cannot read \"" << file << "\"\n";
        return 1;
    }
    const std::string content((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    std::vector<std::string> lines = splitLines(content);

    // The sync's own options and parse: with --today as if the program had been started on
    // that day, else with the program's start year and today's date, as in a sync.
    ListingOptions options = listingOptions(OptionsSettings{}, year);
    options.todayYear = year;
    options.todayMonth = month;
    options.recordLines = true;
    FileTree tree(FileTree::remoteTag);
    ListingState state;
    const form::WorkContext work;
    const ListingReport report = parseListing(tree, nullptr, lines, options, state, work);

    // One line of output per listing line, in the order the server sent them.
    std::size_t nothing = 0;
    for (const ListingReport::LineResult& r : report.lineResults) {
        const TDetail& d = r.detail;
        out << r.index + 1 << '\t';
        switch (r.outcome) {
            case ListingLine::entry:
            case ListingLine::ignored:
            case ListingLine::probe:
                out << (d.isDirectory() ? "dir" : "file") << '\t' << shownName(d.name) << '\t'
                    << d.size << '\t' << formatDateTime("yyyy-mm-dd hh:nn", d.dateTime);
                if (r.outcome == ListingLine::probe) out << "\tclock probe file, not listed";
                if (r.decodeError) out << "\tnot all numbers read";
                break;
            case ListingLine::refused:
                out << "refused name\t" << shownName(d.name);
                ++nothing;
                break;
            case ListingLine::notUnderstood:
                out << "not understood\t" << shown(lines[r.index]);
                ++nothing;
                break;
            case ListingLine::nothing:
                out << "nothing\t" << shown(lines[r.index]);
                ++nothing;
                break;
        }
        out << '\n';
    }
    out << "Entries: " << report.added << '\n';
    out << "Lines that gave nothing: " << nothing << '\n';
    out << "Not understood: " << report.notUnderstood.size() << '\n';
    out << "Refused names: " << report.refusedNames.size() << '\n';
    out << "Date decode errors: " << (state.decodeError ? "yes" : "no") << '\n';
    if (report.incomplete())
        out << "Some lines were not understood: please send this output along, with the name of "
               "the FTP server, so that its listings can be read.\n";
    return 0;
}

}  // namespace kestrel::cli
