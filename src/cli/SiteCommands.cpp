// `sites`, `site add|set|remove|select`: the site list (KESTREL.FTP) from the command line.
// Each command loads the list, makes its one change through the same SiteList operations the
// setup dialog uses ("&Add", "&Replace", "&Delete", the pop-up menu, the advanced form) and
// saves the list only when the change went through, so a refused change leaves the file as it
// was. Nicknames match ignoring case; "#N" names the N-th site of `sites` instead, so a site
// without a nickname (the setup dialog allows one) can still be reached. Adding or changing a site
// keeps the active site (the one `sync` takes by default) unless the list had none; `site select`
// changes it. Passwords never come from the command line: one line from standard input
// (--password-stdin) or a masked terminal prompt; an empty password means "ask at connect
// time".
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "base/Text.h"
#include "cli/Commands.h"
#include "cli/ConsoleDialogs.h"
#include "cli/Options.h"
#include "config/SiteList.h"

namespace kestrel::cli {

namespace {

constexpr const char* kPasswordPrompt = "Password (empty: ask at connect time):";

const OptionSpec kSiteOptions[] = {
    {"--nickname", true},     {"--server", true},          {"--port", true},
    {"--user", true},         {"--local", true},           {"--remote", true},
    {"--download", false},    {"--upload", false},         {"--passive", false},
    {"--no-passive", false},  {"--inactive", false},       {"--active", false},
    {"--after-login", true},  {"--password-stdin", false}, {"--ask-password", false},
    {"--no-password", false},
};
const char* const kSetOnly[] = {"--nickname", "--upload", "--no-passive", "--active",
                                "--ask-password"};

int failed(std::ostream& err, const char* command, const std::string& problem) {
    err << "kestrel-cli " << command << ": " << problem << "\n";
    return kExitFailed;
}

void loadSites(SiteList& list, std::ostream& err) {
    for (const std::string& message : list.load()) err << "kestrel-cli: " << message << "\n";
}

// The row that is the active site, or nullptr when the list is empty.
const TFTPprofile* activeProfile(const SiteList& list) {
    const int index = list.selectedIndex();
    return index >= 0 ? &list.site(index) : nullptr;
}

void restoreActive(SiteList& list, const TFTPprofile* active) {
    if (const int index = list.indexOf(active); index >= 0) list.selectSite(index);
}

int save(const SiteList& list, const char* command, std::ostream& err) {
    const WriteResult written = list.save();
    if (!written) return failed(err, command, written.message);
    return kExitDone;
}

bool parsePort(const std::string& text, int& port) {
    long long value = 0;
    if (!parseInt(text, value) || value < 1 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

// A relative local directory would depend on where a later sync is started from.
std::string absoluteLocalDir(const std::string& dir) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
    return ec ? dir : absolute.string();
}

// --password-stdin, --ask-password (or, for a new site, a terminal), --no-password.
// Returns false (with a message) when standard input held no line.
bool readPassword(const ParsedOptions& o, bool newSite, bool& given, std::string& password,
                  std::string& problem) {
    given = true;
    password.clear();
    if (o.has("--password-stdin")) {
        if (!std::getline(std::cin, password)) {
            problem = "no password line on standard input";
            return false;
        }
        if (!password.empty() && password.back() == '\r') password.pop_back();
    } else if (o.has("--no-password")) {
        // empty: the site asks at connect time
    } else if (o.has("--ask-password") || (newSite && ConsoleDialogs::haveTerminal())) {
        ConsoleDialogs dialogs(ConsoleDialogs::haveTerminal(), [](const std::string&) {});
        if (!dialogs.inputQuery("Password", kPasswordPrompt, password, true)) password.clear();
    } else {
        given = newSite;
    }
    return true;
}

// Checks the option combinations and values; fills the entry fields that were given.
bool applyOptions(const ParsedOptions& o, SiteEntry& e, std::string& problem) {
    const std::pair<const char*, const char*> exclusive[] = {
        {"--download", "--upload"},
        {"--passive", "--no-passive"},
        {"--inactive", "--active"},
        {"--password-stdin", "--no-password"},
        {"--password-stdin", "--ask-password"},
        {"--ask-password", "--no-password"},
    };
    for (const auto& [a, b] : exclusive) {
        if (o.has(a) && o.has(b)) {
            problem = std::string(a) + " and " + b + " exclude each other";
            return false;
        }
    }
    const std::pair<const char*, std::string*> texts[] = {
        {"--nickname", &e.nickname}, {"--server", &e.server},    {"--user", &e.user},
        {"--local", &e.localDir},    {"--remote", &e.remoteDir},
    };
    for (const auto& [name, field] : texts) {
        const std::string* v = o.value(name);
        if (!v) continue;
        if (trim(*v).empty()) {
            problem = std::string(name) + " needs a value that is not empty";
            return false;
        }
        *field = *v;
    }
    if (o.has("--local")) e.localDir = absoluteLocalDir(e.localDir);
    if (const std::string* v = o.value("--port"); v && !parsePort(*v, e.port)) {
        problem = "--port needs a number from 1 to 65535, not \"" + *v + "\"";
        return false;
    }
    if (o.has("--passive")) e.passive = true;
    if (o.has("--no-passive")) e.passive = false;
    if (const std::string* v = o.value("--after-login")) e.afterLogin = *v;
    return true;
}

bool parseSiteArgs(const Args& args, const char* command, ParsedOptions& o, std::ostream& err,
                   int& exitCode) {
    std::string problem;
    if (!parseOptions(args, kSiteOptions, o, problem)) {
        exitCode = usageError(err, command, problem);
        return false;
    }
    if (o.positional.size() != 1 || trim(o.positional[0]).empty()) {
        exitCode = usageError(
            err, command,
            o.positional.empty() ? "a NICKNAME is needed" : "exactly one NICKNAME, please");
        return false;
    }
    return true;
}

// "#N" always means a position, so a nickname of that form could never be named.
bool looksLikePosition(const std::string& nickname) {
    long long position = 0;
    return nickname.size() > 1 && nickname[0] == '#' && parseInt(nickname.substr(1), position);
}

// How messages name a site: its nickname, or its position when it has none.
std::string siteName(const SiteList& list, const TFTPprofile& p) {
    return p.nickname.empty() ? "#" + std::to_string(list.indexOf(&p) + 1) : p.nickname;
}

void warnMissingLocalDir(const TFTPprofile& p, std::ostream& err) {
    std::error_code ec;
    if (!std::filesystem::is_directory(p.localDir, ec))
        err << "kestrel-cli: note: the local directory \"" << p.localDir
            << "\" does not exist (yet)\n";
}

// Tab-separated fields cannot hold tabs or line ends.
std::string field(const std::string& text) {
    std::string out = text;
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return out;
}

}  // namespace

int findSiteArgument(const SiteList& list, const std::string& name, std::string& problem) {
    if (looksLikePosition(name)) {
        long long position = 0;
        parseInt(name.substr(1), position);
        if (position >= 1 && position <= list.siteCount()) return static_cast<int>(position - 1);
        problem = "no site at position " + name + "; the list has " +
                  std::to_string(list.siteCount()) + " site" + (list.siteCount() == 1 ? "" : "s");
        return -1;
    }
    const int index = list.findNickname(name);
    if (index < 0) problem = "no site named \"" + name + "\"";
    return index;
}

int runSitesCommand(const Args& args, std::ostream& out, std::ostream& err) {
    static const OptionSpec specs[] = {{"--tab", false}, {"--table", false}};
    ParsedOptions o;
    std::string problem;
    if (!parseOptions(args, specs, o, problem)) return usageError(err, "sites", problem);
    if (!o.positional.empty())
        return usageError(err, "sites", "unexpected argument \"" + o.positional[0] + "\"");
    if (o.has("--tab") && o.has("--table"))
        return usageError(err, "sites", "--tab and --table exclude each other");
    const bool table = o.has("--table") || (!o.has("--tab") && ::isatty(STDOUT_FILENO));

    SiteList list;
    loadSites(list, err);
    const int active = list.selectedIndex();
    std::vector<std::array<std::string, 9>> rows;
    if (table)
        rows.push_back({"", "#", "NICKNAME", "DIRECTION", "SERVER", "PORT", "LOCAL DIRECTORY",
                        "REMOTE DIRECTORY", "MULTI-SITE"});
    for (int i = 0; i < list.siteCount(); ++i) {
        const TFTPprofile& p = list.site(i);
        rows.push_back({i == active ? "*" : "", std::to_string(i + 1), field(p.nickname),
                        SiteList::directionText(p), field(p.server), std::to_string(p.port),
                        field(p.localDir), field(p.remoteDir), p.active ? "active" : "excluded"});
    }
    if (!table) {
        // nickname, direction, server, port, local, remote, multi-site, then "*" on the active
        // site; the position is the line number
        for (const auto& r : rows)
            out << r[2] << '\t' << r[3] << '\t' << r[4] << '\t' << r[5] << '\t' << r[6] << '\t'
                << r[7] << '\t' << r[8] << '\t' << r[0] << '\n';
        return kExitDone;
    }
    if (list.siteCount() == 0) {
        out << "No sites yet; add one with: kestrel-cli site add NICKNAME --server HOST ...\n";
        return kExitDone;
    }
    std::array<std::size_t, 9> width{};
    for (const auto& r : rows)
        for (std::size_t c = 0; c < r.size(); ++c) width[c] = std::max(width[c], r[c].size());
    for (const auto& r : rows) {
        std::string line;
        for (std::size_t c = 0; c < r.size(); ++c) {
            line += r[c];
            if (c + 1 < r.size()) line += std::string(width[c] - r[c].size() + 2, ' ');
        }
        out << line << '\n';
    }
    return kExitDone;
}

int runSiteAddCommand(const Args& args, std::ostream& out, std::ostream& err) {
    constexpr const char* cmd = "site add";
    ParsedOptions o;
    int exitCode = kExitDone;
    if (!parseSiteArgs(args, cmd, o, err, exitCode)) return exitCode;
    for (const char* name : kSetOnly)
        if (o.has(name)) return usageError(err, cmd, std::string(name) + " is for site set");
    for (const char* name : {"--server", "--user", "--local", "--remote"})
        if (!o.has(name)) return usageError(err, cmd, std::string(name) + " is needed");

    if (looksLikePosition(o.positional[0]))
        return usageError(err, cmd, "a nickname of the form #N would read as a position");
    SiteEntry entry;
    entry.nickname = o.positional[0];
    std::string problem;
    if (!applyOptions(o, entry, problem)) return usageError(err, cmd, problem);

    SiteList list;
    loadSites(list, err);
    if (const int existing = list.findNickname(entry.nickname); existing >= 0)
        return failed(err, cmd,
                      "a site named \"" + list.site(existing).nickname + "\" already exists");

    bool given = false;
    if (!readPassword(o, true, given, entry.password, problem)) return failed(err, cmd, problem);

    const TFTPprofile* active = activeProfile(list);
    list.entry = entry;
    const SiteResult added =
        list.addSite(o.has("--download"), !o.has("--inactive"), entry.afterLogin, 0, 0);
    if (!added) return failed(err, cmd, added.message);
    restoreActive(list, active);
    if (const int code = save(list, cmd, err); code != kExitDone) return code;

    warnMissingLocalDir(list.site(list.findNickname(entry.nickname)), err);
    out << "Added site \"" << entry.nickname << "\".\n";
    return kExitDone;
}

int runSiteSetCommand(const Args& args, std::ostream& out, std::ostream& err) {
    constexpr const char* cmd = "site set";
    ParsedOptions o;
    int exitCode = kExitDone;
    if (!parseSiteArgs(args, cmd, o, err, exitCode)) return exitCode;

    if (const std::string* v = o.value("--nickname"); v && looksLikePosition(*v))
        return usageError(err, cmd, "a nickname of the form #N would read as a position");

    SiteList list;
    loadSites(list, err);
    std::string problem;
    const int index = findSiteArgument(list, o.positional[0], problem);
    if (index < 0) return failed(err, cmd, problem);
    const TFTPprofile* active = activeProfile(list);
    const TFTPprofile* target = &list.site(index);

    list.selectSite(index);  // the entry fields now hold the site
    SiteEntry entry = list.entry;
    if (!applyOptions(o, entry, problem)) return usageError(err, cmd, problem);
    // Only a new nickname can clash: several sites may share the empty one.
    if (const int other = list.findNickname(entry.nickname);
        o.has("--nickname") && other >= 0 && other != index)
        return failed(err, cmd,
                      "a site named \"" + list.site(other).nickname + "\" already exists");

    bool passwordGiven = false;
    std::string password;
    if (!readPassword(o, false, passwordGiven, password, problem)) return failed(err, cmd, problem);
    if (passwordGiven) entry.password = password;

    list.entry = entry;
    if (const SiteResult replaced = list.replaceClick(); !replaced)
        return failed(err, cmd, replaced.message);
    if (o.has("--after-login")) {
        const SiteResult set = list.setAfterLogin(list.indexOf(target), entry.afterLogin);
        if (!set) return failed(err, cmd, set.message);
    }
    if ((o.has("--download") && !target->download) || (o.has("--upload") && target->download))
        list.toggleDownload(list.indexOf(target));
    if ((o.has("--inactive") && target->active) || (o.has("--active") && !target->active))
        list.toggleActive(list.indexOf(target));
    restoreActive(list, active);
    if (const int code = save(list, cmd, err); code != kExitDone) return code;

    if (o.has("--local")) warnMissingLocalDir(*target, err);
    out << "Changed site \"" << siteName(list, *target) << "\".\n";
    return kExitDone;
}

int runSiteRemoveCommand(const Args& args, std::ostream& out, std::ostream& err) {
    constexpr const char* cmd = "site remove";
    if (args.size() != 1) return usageError(err, cmd, "exactly one NICKNAME, please");
    SiteList list;
    loadSites(list, err);
    std::string problem;
    const int index = findSiteArgument(list, args[0], problem);
    if (index < 0) return failed(err, cmd, problem);
    const std::string nickname = siteName(list, list.site(index));
    const TFTPprofile* active = activeProfile(list);
    const bool removingActive = active == &list.site(index);
    list.selectSite(index);
    list.deleteClick();  // removing the active site makes the first one active
    if (!removingActive) restoreActive(list, active);
    if (const int code = save(list, cmd, err); code != kExitDone) return code;
    out << "Removed site \"" << nickname << "\".\n";
    return kExitDone;
}

int runSiteSelectCommand(const Args& args, std::ostream& out, std::ostream& err) {
    constexpr const char* cmd = "site select";
    if (args.size() != 1) return usageError(err, cmd, "exactly one NICKNAME, please");
    SiteList list;
    loadSites(list, err);
    std::string problem;
    const int index = findSiteArgument(list, args[0], problem);
    if (index < 0) return failed(err, cmd, problem);
    list.selectSite(index);
    if (const int code = save(list, cmd, err); code != kExitDone) return code;
    out << "Active site: \"" << siteName(list, list.site(index)) << "\".\n";
    return kExitDone;
}

}  // namespace kestrel::cli
