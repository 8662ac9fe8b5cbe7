// `ignore list|add|remove`: the three ignore lists from the command line. The lists are the
// same the window keeps (KESTREL.IGN whole paths, KESTREL.EXT extensions, KESTREL.FST leading
// texts), loaded and saved through IgnoreLists, so an entry means exactly what it means to the
// scan and the compare. Entries are stored in lower case, as the list files give them back.
//
// A command line makes typing slips easy that a drop from a tree never makes, and an entry
// that can never match (or matches everything) is silently wrong, so entries are normalised
// or refused here:
//   - paths get one leading "/" and lose trailing ones ("cgi-bin/" is "/cgi-bin");
//   - extensions get a leading "." ("bak" is ".bak");
//   - an empty entry is refused (a leading text "" would ignore every item), and so is one
//     holding "=" or a line break, which the list file cannot keep.
#include <iostream>
#include <string_view>

#include "base/Text.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "trees/IgnoreLists.h"

namespace kestrel::cli {

namespace {

struct ListChoice {
    const char* word;
    form::ListBox IgnoreLists::*box;
};
const ListChoice kLists[] = {
    {"paths", &IgnoreLists::ignoreListBox},
    {"extensions", &IgnoreLists::ignoreExtBox},
    {"leading", &IgnoreLists::ignoreLeadListBox},
};

const ListChoice* findList(std::string_view word) {
    for (const ListChoice& l : kLists)
        if (word == l.word) return &l;
    return nullptr;
}

std::string unknownList(const std::string& word) {
    return "unknown list \"" + word + "\"; the lists are: paths, extensions, leading";
}

// The entry as the list keeps it, or false with the reason.
bool normaliseEntry(const ListChoice& list, const std::string& given, std::string& entry,
                    std::string& problem) {
    entry = lowerCase(trim(given));
    if (entry.find_first_of("=\r\n") != std::string::npos) {
        problem = "an ignore list entry cannot contain \"=\" or a line break: \"" + given + "\"";
        return false;
    }
    if (list.box == &IgnoreLists::ignoreListBox) {
        while (!entry.empty() && entry.back() == '/') entry.pop_back();
        const std::size_t start = entry.find_first_not_of('/');
        entry = start == std::string::npos ? "" : "/" + entry.substr(start);
    } else if (list.box == &IgnoreLists::ignoreExtBox && !entry.empty() && entry[0] != '.') {
        entry = "." + entry;
    }
    if (entry.empty() || entry == ".") {
        problem = "an empty entry would ignore every item";
        return false;
    }
    return true;
}

int failed(std::ostream& err, const char* command, const std::string& problem) {
    err << "kestrel-cli " << command << ": " << problem << "\n";
    return kExitFailed;
}

// `ignore add` and `ignore remove`: LIST ENTRY..., all checked before anything is changed.
int changeList(const Args& args, std::ostream& out, std::ostream& err, const char* cmd,
               bool adding) {
    if (args.size() < 2) return usageError(err, cmd, "a LIST and at least one ENTRY, please");
    const ListChoice* list = findList(args[0]);
    if (!list) return usageError(err, cmd, unknownList(args[0]));
    std::vector<std::string> entries;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string entry, problem;
        if (!normaliseEntry(*list, args[i], entry, problem)) return usageError(err, cmd, problem);
        entries.push_back(entry);
    }

    IgnoreLists lists;
    lists.load();
    form::ListBox& box = lists.*(list->box);
    std::vector<std::string> missing;
    for (const std::string& entry : entries) {
        const bool present = box.indexOf(entry) >= 0;
        if (adding && present) {
            out << "\"" << entry << "\" is in the " << list->word << " list already.\n";
        } else if (adding) {
            box.add(entry);
            out << "Added \"" << entry << "\" to the " << list->word << " list.\n";
        } else if (!present) {
            missing.push_back(entry);
        }
    }
    // A remove that names an entry the list does not hold changes nothing at all: the other
    // names may be slips of the same kind.
    if (!missing.empty()) {
        for (const std::string& entry : missing)
            err << "kestrel-cli " << cmd << ": \"" << entry << "\" is not in the " << list->word
                << " list\n";
        return kExitFailed;
    }
    if (!adding)
        for (const std::string& entry : entries)
            if (const int at = box.indexOf(entry); at >= 0) {
                box.remove(at);
                out << "Removed \"" << entry << "\" from the " << list->word << " list.\n";
            }
    if (const WriteResult saved = lists.save(); !saved) return failed(err, cmd, saved.message);
    return kExitDone;
}

}  // namespace

int runIgnoreListCommand(const Args& args, std::ostream& out, std::ostream& err) {
    constexpr const char* cmd = "ignore list";
    if (args.size() > 1) return usageError(err, cmd, "at most one LIST, please");
    const ListChoice* only = nullptr;
    if (!args.empty() && !(only = findList(args[0])))
        return usageError(err, cmd, unknownList(args[0]));
    IgnoreLists lists;
    lists.load();
    for (const ListChoice& l : kLists) {
        if (only && only != &l) continue;
        for (const std::string& entry : (lists.*(l.box)).items())
            out << (only ? "" : std::string(l.word) + "\t") << entry << "\n";
    }
    return kExitDone;
}

int runIgnoreAddCommand(const Args& args, std::ostream& out, std::ostream& err) {
    return changeList(args, out, err, "ignore add", true);
}

int runIgnoreRemoveCommand(const Args& args, std::ostream& out, std::ostream& err) {
    return changeList(args, out, err, "ignore remove", false);
}

}  // namespace kestrel::cli
