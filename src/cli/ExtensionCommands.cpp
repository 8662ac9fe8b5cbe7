// `extension list|add|set|remove|defaults`: the extension table (KESTREL.CAS) from the command
// line, through the same ExtensionTable the setup dialog edits, so the rows keep the table's
// order (ASCII rows first, then by case action, then by extension) and its rules (no empty or
// duplicate rows). The first row whose extension ends a file name decides that file's transfer
// mode and the case of that ending.
//
// One extension is one row here: `add` refuses an extension the table holds already and `set`
// changes every row of it, so the two settings of an extension never contradict each other.
// Extensions are stored in lower case (the table file gives them back so) and may be any
// ending, with or without the dot.
#include <iostream>
#include <string_view>

#include "base/Text.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "config/ExtensionTable.h"

namespace kestrel::cli {

namespace {

const OptionSpec kRowOptions[] = {
    {"--ascii", false}, {"--binary", false}, {"--upper", false},
    {"--lower", false}, {"--keep", false},
};

const char* transferWord(const ExtensionRow& row) {
    return row.transfer == "0" ? "ascii" : "binary";
}

const char* caseWord(const ExtensionRow& row) {
    return row.action == "1" ? "upper" : row.action == "2" ? "lower" : "keep";
}

int failed(std::ostream& err, const char* command, const std::string& problem) {
    err << "kestrel-cli " << command << ": " << problem << "\n";
    return kExitFailed;
}

// The extension as the table keeps it, or false with the reason.
bool normaliseExtension(const std::string& given, std::string& extension, std::string& problem) {
    extension = lowerCase(trim(given));
    if (extension.empty()) {
        problem = "an EXTENSION is needed";
        return false;
    }
    if (extension.find_first_of("=\r\n") != std::string::npos) {
        problem = "an extension cannot contain \"=\" or a line break: \"" + given + "\"";
        return false;
    }
    return true;
}

// Parses "EXTENSION [options]"; the options fill transfer and action when given.
bool parseRow(const Args& args, const char* cmd, std::string& extension, std::string& transfer,
              std::string& action, std::ostream& err, int& exitCode) {
    ParsedOptions o;
    std::string problem;
    if (!parseOptions(args, kRowOptions, o, problem)) {
        exitCode = usageError(err, cmd, problem);
        return false;
    }
    if (o.positional.size() != 1) {
        exitCode = usageError(err, cmd, "exactly one EXTENSION, please");
        return false;
    }
    if (o.has("--ascii") && o.has("--binary")) {
        exitCode = usageError(err, cmd, "--ascii and --binary exclude each other");
        return false;
    }
    if (static_cast<int>(o.has("--upper")) + o.has("--lower") + o.has("--keep") > 1) {
        exitCode = usageError(err, cmd, "--upper, --lower and --keep exclude each other");
        return false;
    }
    if (!normaliseExtension(o.positional[0], extension, problem)) {
        exitCode = usageError(err, cmd, problem);
        return false;
    }
    if (o.has("--ascii")) transfer = "0";
    if (o.has("--binary")) transfer = "1";
    if (o.has("--keep")) action = "0";
    if (o.has("--upper")) action = "1";
    if (o.has("--lower")) action = "2";
    return true;
}

bool holds(const ExtensionTable& table, const std::string& extension) {
    for (const ExtensionRow& row : table.rows())
        if (sameText(row.extension, extension)) return true;
    return false;
}

int save(const ExtensionTable& table, const char* cmd, std::ostream& err) {
    if (const WriteResult saved = table.save(); !saved) return failed(err, cmd, saved.message);
    return kExitDone;
}

}  // namespace

int runExtensionListCommand(const Args& args, std::ostream& out, std::ostream& err) {
    if (!args.empty())
        return usageError(err, "extension list", "unexpected argument \"" + args[0] + "\"");
    ExtensionTable table;
    table.load();
    for (const ExtensionRow& row : table.rows())
        if (!row.extension.empty())
            out << row.extension << '\t' << transferWord(row) << '\t' << caseWord(row) << '\n';
    return kExitDone;
}

int runExtensionAddCommand(const Args& args, std::ostream& out, std::ostream& err) {
    constexpr const char* cmd = "extension add";
    std::string extension, transfer = "1", action = "0";
    int exitCode = kExitDone;
    if (!parseRow(args, cmd, extension, transfer, action, err, exitCode)) return exitCode;
    ExtensionTable table;
    table.load();
    if (holds(table, extension))
        return failed(
            err, cmd,
            "\"" + extension + "\" is in the table already; change it with extension set");
    std::vector<ExtensionRow> rows = table.rows();
    rows.push_back({transfer, action, extension});
    table.setRows(std::move(rows));
    if (const int code = save(table, cmd, err); code != kExitDone) return code;
    out << "Added \"" << extension << "\".\n";
    return kExitDone;
}

int runExtensionSetCommand(const Args& args, std::ostream& out, std::ostream& err) {
    constexpr const char* cmd = "extension set";
    std::string extension, transfer, action;
    int exitCode = kExitDone;
    if (!parseRow(args, cmd, extension, transfer, action, err, exitCode)) return exitCode;
    if (transfer.empty() && action.empty())
        return usageError(err, cmd,
                          "nothing to change: give --ascii, --binary, --upper, "
                          "--lower or --keep");
    ExtensionTable table;
    table.load();
    if (!holds(table, extension))
        return failed(err, cmd, "\"" + extension + "\" is not in the table");
    std::vector<ExtensionRow> rows = table.rows();
    for (ExtensionRow& row : rows) {
        if (!sameText(row.extension, extension)) continue;
        if (!transfer.empty()) row.transfer = transfer;
        if (!action.empty()) row.action = action;
    }
    table.setRows(std::move(rows));
    if (const int code = save(table, cmd, err); code != kExitDone) return code;
    out << "Changed \"" << extension << "\".\n";
    return kExitDone;
}

int runExtensionRemoveCommand(const Args& args, std::ostream& out, std::ostream& err) {
    constexpr const char* cmd = "extension remove";
    if (args.empty()) return usageError(err, cmd, "at least one EXTENSION, please");
    std::vector<std::string> extensions;
    for (const std::string& arg : args) {
        std::string extension, problem;
        if (!normaliseExtension(arg, extension, problem)) return usageError(err, cmd, problem);
        extensions.push_back(extension);
    }
    ExtensionTable table;
    table.load();
    bool allThere = true;
    for (const std::string& extension : extensions) {
        if (holds(table, extension)) continue;
        err << "kestrel-cli " << cmd << ": \"" << extension << "\" is not in the table\n";
        allThere = false;
    }
    if (!allThere) return kExitFailed;
    std::vector<ExtensionRow> rows;
    for (const ExtensionRow& row : table.rows()) {
        bool drop = false;
        for (const std::string& extension : extensions)
            drop = drop || sameText(row.extension, extension);
        if (!drop) rows.push_back(row);
    }
    table.setRows(std::move(rows));
    if (const int code = save(table, cmd, err); code != kExitDone) return code;
    for (const std::string& extension : extensions) out << "Removed \"" << extension << "\".\n";
    return kExitDone;
}

int runExtensionDefaultsCommand(const Args& args, std::ostream& out, std::ostream& err) {
    constexpr const char* cmd = "extension defaults";
    if (!args.empty()) return usageError(err, cmd, "unexpected argument \"" + args[0] + "\"");
    ExtensionTable table;
    table.load();
    table.restoreDefaults();
    if (const int code = save(table, cmd, err); code != kExitDone) return code;
    out << "Every extension is now binary and keeps its case.\n";
    return kExitDone;
}

}  // namespace kestrel::cli
