/*
 * Lists every settings-file key as a SettingKey that points at its field in a caller's Settings,
 * and reads and writes values through those pointers. settingKeys builds the table in file order.
 * formatSetting turns the field behind a key into text. assignSetting checks text against the
 * key's type and range and writes the field only when the check passes. The keys stay valid only
 * while the Settings passed to settingKeys lives. Nothing here reads or writes the file itself.
 */
#include "cli/SettingKeys.h"

#include <climits>

#include "base/Text.h"
#include "config/IniFile.h"
#include "config/cipher.h"

namespace kestrel::cli {

namespace {

// A flag's 0 and 1 bounds are not used by assignSetting, which checks flags by word; text and
// enciphered keys carry 0 and 0 for the same reason.
SettingKey flag(std::string_view section, std::string key, bool& f) {
    return {section, std::move(key), KeyType::flag, 0, 1, &f};
}
SettingKey number(std::string_view section, std::string key, int& f, int min, int max) {
    return {section, std::move(key), KeyType::number, min, max, &f};
}
SettingKey text(std::string_view section, std::string key, std::string& f) {
    return {section, std::move(key), KeyType::text, 0, 0, &f};
}
SettingKey enciphered(std::string_view section, std::string key, std::string& f) {
    return {section, std::move(key), KeyType::enciphered, 0, 0, &f};
}

bool parseFlag(std::string_view text, bool& value) {
    // Trimmed and lower-cased first, so " YES " and "On" both give true. Anything outside the
    // eight words leaves value untouched and returns false.
    const std::string t = lowerCase(trim(text));
    for (const char* yes : {"1", "true", "yes", "on"}) {
        if (t == yes) {
            value = true;
            return true;
        }
    }
    for (const char* no : {"0", "false", "no", "off"}) {
        if (t == no) {
            value = false;
            return true;
        }
    }
    return false;
}

// The file holds one line per key and gives back at most 1023 characters of a value.
bool storableText(std::string_view text, std::string& problem) {
    // Checked before the length, so a long value with a line break reports the line break.
    if (text.find_first_of("\r\n") != std::string_view::npos) {
        problem = "a value cannot contain a line break";
        return false;
    }
    if (text.size() > IniFile::kMaxValueLength) {
        problem =
            "a value can hold at most " + std::to_string(IniFile::kMaxValueLength) + " characters";
        return false;
    }
    return true;
}

}  // namespace

// The order of the entries is the order of the keys in the file: Proxy, then Options, Filter,
// Sound and Screen.
std::vector<SettingKey> settingKeys(Settings& s) {
    ProxySettings& p = s.proxy;
    OptionsSettings& o = s.options;
    std::vector<SettingKey> keys = {
        // The setup dialog's spin edits give the ranges; "no limits" still means no negatives.
        enciphered("Proxy", "server", p.server),
        number("Proxy", "port", p.port, 0, 65535),
        flag("Proxy", "active", p.active),
        enciphered("Proxy", "HTTPserver", p.HTTPserver),
        number("Proxy", "HTTPport", p.HTTPport, 0, 65535),
        flag("Proxy", "HTTPactive", p.HTTPactive),
        number("Proxy", "connectType", p.connectType, 0, 1),
        number("Proxy", "socks", p.socks, 0, 65535),
        flag("Options", "connect", o.connect),
        flag("Options", "compare", o.compare),
        flag("Options", "update", o.update),
        flag("Options", "exit", o.exit),
        flag("Options", "delete", o.delete_),
        flag("Options", "confirmDelete", o.confirmDelete),
        flag("Options", "fastCompare", o.fastCompare),
        flag("Options", "deleteRefresh", o.deleteRefresh),
        flag("Options", "tilde", o.tilde),
        flag("Options", "multiSite", o.multiSite),
        flag("Options", "wakeup", o.wakeup),
        flag("Options", "expandTree", o.expandTree),
        flag("Options", "errorPrompt", o.errorPrompt),
        flag("Options", "slash", o.slash),
        text("Options", "fileGet", o.fileGet),
        flag("Options", "saveExt", o.saveExt),
        flag("Options", "saveUpLog", o.saveUpLog),
        flag("Options", "saveDownLog", o.saveDownLog),
        flag("Options", "saveAllLog", o.saveAllLog),
        text("Options", "saveLogDir", o.saveLogDir),
        flag("Options", "noDateMatch", o.noDateMatch),
        flag("Options", "useCHMOD", o.useCHMOD),
        text("Options", "CHMODcmd", o.CHMODcmd),
        flag("Options", "useCHMODdir", o.useCHMODdir),
        text("Options", "CHMODcmdDir", o.CHMODcmdDir),
        flag("Options", "refreshIgnore", o.refreshIgnore),
        flag("Options", "timeOffset", o.timeOffset),
        flag("Options", "compareAndRefresh", o.compareAndRefresh),
        flag("Options", "forceRerfesh", o.forceRerfesh),
        flag("Options", "fileSizeCheck", o.fileSizeCheck),
        number("Options", "connectTimeOut", o.connectTimeOut, 0, INT_MAX),
        number("Options", "dataTimeOut", o.dataTimeOut, 60, 65536),
        flag("Options", "offsetRecalc", o.offsetRecalc),
        flag("Options", "userRMDIR", o.userRMDIR),
        number("Filter", "file", s.filter.file, 0, 2),
        number("Filter", "directory", s.filter.directory, 0, 2),
        number("Filter", "defaultXferType", s.filter.defaultXferType, 0, 1),
    };
    // Events are numbered from 1, so event 3 gets the keys "3" for its file and "3c" for its flag,
    // and slot 0 of each array gets no key.
    for (int n = 1; n <= SoundSettings::kEvents; ++n)
        keys.push_back(text("Sound", std::to_string(n), s.sound.files[n]));
    for (int n = 1; n <= SoundSettings::kEvents; ++n)
        keys.push_back(flag("Sound", std::to_string(n) + "c", s.sound.enabled[n]));
    ScreenSettings& sc = s.screen;
    keys.push_back(number("Screen", "width", sc.width, 0, INT_MAX));
    keys.push_back(number("Screen", "height", sc.height, 0, INT_MAX));
    // Window positions may be negative, so top and left take the full int range and their error
    // message states no range.
    keys.push_back(number("Screen", "top", sc.top, INT_MIN, INT_MAX));
    keys.push_back(number("Screen", "left", sc.left, INT_MIN, INT_MAX));
    keys.push_back(flag("Screen", "maximize", sc.maximize));
    keys.push_back(flag("Screen", "minimize", sc.minimize));
    keys.push_back(number("Screen", "split", sc.split, 0, INT_MAX));
    return keys;
}

std::string formatSetting(const SettingKey& k) {
    // Which pointer the variant holds decides the format: true gives "1", an int of -5 gives "-5",
    // and a string comes back as the model holds it, unenciphered.
    if (const auto* b = std::get_if<bool*>(&k.field)) return **b ? "1" : "0";
    if (const auto* i = std::get_if<int*>(&k.field)) return std::to_string(**i);
    return *std::get<std::string*>(k.field);
}

bool assignSetting(const SettingKey& k, std::string_view value, std::string& problem) {
    switch (k.type) {
        case KeyType::flag:
            if (!parseFlag(value, *std::get<bool*>(k.field))) {
                problem = "needs 1 or 0 (or true/false, yes/no, on/off), not \"" +
                          std::string(value) + "\"";
                return false;
            }
            return true;
        case KeyType::number: {
            int n = 0;
            // A value that parses but falls outside min..max fails the same way as one that does
            // not parse.
            if (!parseProfileInteger(trim(value), n) || n < k.min || n > k.max) {
                problem = "needs a whole number";
                // The message states the range only when one is set. For dataTimeOut (60, 65536)
                // it reads "needs a whole number from 60 to 65536, not \"x\"". For connectTimeOut
                // (0, INT_MAX) it reads "… of at least 0". For top (INT_MIN, INT_MAX) it states no
                // range.
                if (k.min != INT_MIN || k.max != INT_MAX)
                    problem += k.max == INT_MAX ? " of at least " + std::to_string(k.min)
                                                : " from " + std::to_string(k.min) + " to " +
                                                      std::to_string(k.max);
                problem += ", not \"" + std::string(value) + "\"";
                return false;
            }
            *std::get<int*>(k.field) = n;
            return true;
        }
        case KeyType::text:
            if (!storableText(value, problem)) return false;
            *std::get<std::string*>(k.field) = std::string(value);
            return true;
        case KeyType::enciphered: {
            // The setup dialog takes addresses only.
            if (!value.empty() && (value[0] < '0' || value[0] > '9')) {
                problem = "Host names not allowed - you must enter an IP address";
                return false;
            }
            std::string stored;
            if (!storableText(value, problem)) return false;
            // The value is enciphered only to check that the enciphered form fits in the file.
            // That result is then dropped, and the model keeps the plain text for saving to
            // encode.
            if (!storedStringCipher().EncryptString(value, stored) ||
                stored.size() > IniFile::kMaxValueLength) {
                problem = "the value is too long to be stored enciphered";
                return false;
            }
            *std::get<std::string*>(k.field) = std::string(value);
            return true;
        }
    }
    // Reached only for a KeyType value outside the four cases.
    return false;
}

}  // namespace kestrel::cli
