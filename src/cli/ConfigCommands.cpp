// `config get|set|list`: the settings of KESTREL.INI from the command line, through the
// Settings model (SettingKeys.h) so that values read back exactly as the program reads them.
// Sections and keys match ignoring case, as the profile file does.
#include <iostream>

#include "base/Text.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "cli/SettingKeys.h"

namespace kestrel::cli {

namespace {

// Returns the spelling stored in kSettingSections, not the argument's, so messages and the section
// tests below use the table's form; nullptr when no section matches, case ignored.
const char* findSection(std::string_view name) {
    for (const char* section : kSettingSections)
        if (sameText(section, name)) return section;
    return nullptr;
}

std::string sectionList() {
    std::string list;
    for (const char* section : kSettingSections)
        list += (list.empty() ? "" : ", ") + std::string(section);
    return list;
}

// The key named "SECTION/KEY" in keys, or nullptr with the message for an unknown one.
const SettingKey* findKey(const std::vector<SettingKey>& keys, std::string_view name,
                          std::string& problem) {
    // Splits at the first slash; everything after it is the key.
    const std::size_t slash = name.find('/');
    if (slash == std::string_view::npos) {
        problem =
            "name the setting as SECTION/KEY, e.g. Options/useCHMOD (sections: " + sectionList() +
            ")";
        return nullptr;
    }
    const char* section = findSection(name.substr(0, slash));
    if (!section) {
        problem = "unknown section \"" + std::string(name.substr(0, slash)) +
                  "\"; the sections are: " + sectionList();
        return nullptr;
    }
    const std::string_view key = name.substr(slash + 1);
    std::string valid;
    // Keys of other sections are skipped, and this section's key names are gathered for the
    // message in case none matches. Example: options/USECHMOD finds Options/useCHMOD.
    for (const SettingKey& k : keys) {
        if (k.section != section) continue;
        if (sameText(k.key, key)) return &k;
        valid += (valid.empty() ? "" : ", ") + k.key;
    }
    problem =
        "unknown key \"" + std::string(name) + "\"; the keys of " + section + " are: " + valid;
    return nullptr;
}

}  // namespace

int runConfigGetCommand(const Args& args, std::ostream& out, std::ostream& err) {
    constexpr const char* cmd = "config get";
    if (args.size() != 1) return usageError(err, cmd, "exactly one SECTION/KEY, please");
    // The file is read fresh on every call, and formatSetting prints the value as the model holds
    // it.
    Settings settings = readSettingsFile();
    const std::vector<SettingKey> keys = settingKeys(settings);
    std::string problem;
    const SettingKey* key = findKey(keys, args[0], problem);
    if (!key) return usageError(err, cmd, problem);
    out << formatSetting(*key) << "\n";
    return kExitDone;
}

int runConfigSetCommand(const Args& args, std::ostream&, std::ostream& err) {
    constexpr const char* cmd = "config set";
    if (args.size() != 2) return usageError(err, cmd, "a SECTION/KEY and a VALUE, please");
    Settings settings = readSettingsFile();
    // The keys are built from this settings object, and after assignSetting takes the value,
    // saveSettings writes that same object. When the name or the value is refused, nothing is
    // written.
    const std::vector<SettingKey> keys = settingKeys(settings);
    std::string problem;
    const SettingKey* key = findKey(keys, args[0], problem);
    if (!key) return usageError(err, cmd, problem);
    if (!assignSetting(*key, args[1], problem))
        return usageError(err, cmd, std::string(key->section) + "/" + key->key + ": " + problem);
    const WriteResult written = saveSettings(settings);
    // A failed write is an I/O failure, not a usage error, hence kExitFailed.
    if (!written) {
        err << "kestrel-cli " << cmd << ": " << written.message << "\n";
        return kExitFailed;
    }
    return kExitDone;
}

int runConfigListCommand(const Args& args, std::ostream& out, std::ostream& err) {
    constexpr const char* cmd = "config list";
    if (args.size() > 1) return usageError(err, cmd, "at most one SECTION, please");
    const char* only = nullptr;
    // The section is checked before the file is read, so a bad name fails without reading the
    // settings.
    if (!args.empty() && !(only = findSection(args[0])))
        return usageError(
            err, cmd, "unknown section \"" + args[0] + "\"; the sections are: " + sectionList());
    Settings settings = readSettingsFile();
    // Without a section, every key is printed in the order settingKeys gives them.
    for (const SettingKey& k : settingKeys(settings))
        if (!only || k.section == only)
            out << k.section << "/" << k.key << "=" << formatSetting(k) << "\n";
    return kExitDone;
}

}  // namespace kestrel::cli
