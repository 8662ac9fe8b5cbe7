// The live settings of KESTREL.INI: one field per key, named as the key (section structs named
// after the sections), holding the key's default until loaded. The setup dialog edits these
// fields directly; changes take effect at once and reach the file only through saveSettings at
// shutdown. The key "delete" is the field delete_ (a C++ keyword).
//
// Encodings: bool written "1"/"0", read as an integer (any non-zero is true, a text that is no
// number gives the default); integers decimal or "0x…" hexadecimal; Proxy server and
// HTTPserver in the enciphered stored-string form (invalid text reads as "").
// Note: saveUpLog / saveDownLog are stored under their own key names; the setup dialog binds
// them to the check boxes captioned "Save download log file" / "Save upload log file".
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "config/IniFile.h"

namespace kestrel {

inline constexpr const char* kSettingsFileName = "KESTREL.INI";

struct ProxySettings {
    std::string server;  // enciphered in the file
    int port = 21;       // 0..65535
    bool active = false;
    std::string HTTPserver;  // enciphered in the file
    int HTTPport = 8080;
    bool HTTPactive = false;
    int connectType = 0;  // 0 "General login", 1 "USER user@host"
    int socks = 1080;

    bool operator==(const ProxySettings&) const = default;
};

struct OptionsSettings {
    bool connect = false;
    bool compare = false;
    bool update = false;
    bool exit = false;
    bool delete_ = true;  // key "delete"
    bool confirmDelete = false;
    bool fastCompare = false;
    bool deleteRefresh = false;
    bool tilde = false;
    bool multiSite = false;
    bool wakeup = false;
    bool expandTree = true;
    bool errorPrompt = true;
    bool slash = false;
    std::string fileGet;
    bool saveExt = false;
    bool saveUpLog = false;
    bool saveDownLog = false;
    bool saveAllLog = false;
    std::string saveLogDir;
    bool noDateMatch = false;
    bool useCHMOD = false;
    std::string CHMODcmd = "644";
    bool useCHMODdir = false;
    std::string CHMODcmdDir = "755";
    bool refreshIgnore = false;
    bool timeOffset = false;
    bool compareAndRefresh = false;
    bool forceRerfesh = false;  // the key's own spelling
    bool fileSizeCheck = false;
    int connectTimeOut = 60;  // seconds
    int dataTimeOut = 120;    // seconds, 60..65536
    bool offsetRecalc = true;
    bool userRMDIR = false;

    bool operator==(const OptionsSettings&) const = default;
};

struct FilterSettings {
    int file = 0;             // 0 no change, 1 upper case, 2 lower case
    int directory = 0;        // same values
    int defaultXferType = 0;  // 0 binary, 1 ASCII

    bool operator==(const FilterSettings&) const = default;
};

// Event sounds 1..9 (Start, Connect, Refresh, Compare, Complete, Disconnect, Exit, Error,
// File Transferred): files[n] is key "n", enabled[n] is key "nc". Index 0 is unused.
struct SoundSettings {
    static constexpr int kEvents = 9;
    std::array<std::string, kEvents + 1> files{};
    std::array<bool, kEvents + 1> enabled{};

    bool operator==(const SoundSettings&) const = default;
};

struct ScreenSettings {
    int width = 615;
    int height = 428;
    int top = 20;
    int left = 20;
    bool maximize = false;
    bool minimize = false;
    int split = 210;  // width of the local tree pane

    bool operator==(const ScreenSettings&) const = default;
};

struct Settings {
    ProxySettings proxy;
    OptionsSettings options;
    FilterSettings filter;
    SoundSettings sound;
    ScreenSettings screen;

    bool operator==(const Settings&) const = default;
};

// Start-up reads "Screen" while the main window is created, the rest later: two steps.
void loadScreenSettings(Settings& settings, const IniFile& ini);
// "Proxy", "Options", "Filter", then the "Sound" files 1..9 and flags 1c..9c.
void loadSettings(Settings& settings, const IniFile& ini);
// Both steps from the file (defaults for everything missing).
Settings readSettingsFile(std::string_view fileName = kSettingsFileName);

// Writes "Proxy", "Options", "Filter", "Sound" in key order, then "Screen": maximized writes
// only maximize=1, minimized only minimize=1, otherwise maximize=0, minimize=0 and the
// bounds; split always. Other keys already in the file stay as they were.
// On failure: "Unable to write to " + fileName, and the caller abandons the rest of its save.
WriteResult saveSettings(const Settings& settings, std::string_view fileName = kSettingsFileName);

}  // namespace kestrel
