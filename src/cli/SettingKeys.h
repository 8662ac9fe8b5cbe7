// Every key of KESTREL.INI as the console sees it: section, key, the type of its value, the
// range the setup dialog allows, and where the value lives in a Settings object. `config get`
// and `config set` work through this table so that the file keeps the program's encodings
// (bools "1"/"0", the proxy addresses enciphered): they read and write the Settings model and
// leave the encoding to readSettingsFile / saveSettings.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/Settings.h"

namespace kestrel::cli {

enum class KeyType { flag, number, text, enciphered };

struct SettingKey {
    std::string_view section;  // one of kSettingSections
    std::string key;
    KeyType type;
    int min = 0;  // numbers only
    int max = 0;
    std::variant<bool*, int*, std::string*> field;  // into the Settings given to settingKeys
};

// The sections in file order.
inline constexpr const char* kSettingSections[] = {"Proxy", "Options", "Filter", "Sound", "Screen"};

// The keys of all sections in file order, pointing into s.
std::vector<SettingKey> settingKeys(Settings& s);

// The value as the program reads it: a flag as 1 or 0, numbers in decimal, texts deciphered.
std::string formatSetting(const SettingKey& k);

// Checks text against the key's type and range and stores it; false with the reason.
// Flags take 1/0, true/false, yes/no, on/off (any case).
bool assignSetting(const SettingKey& k, std::string_view text, std::string& problem);

}  // namespace kestrel::cli
