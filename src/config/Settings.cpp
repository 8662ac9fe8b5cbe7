/*
 * Describes each section's keys once, as templates that call a visitor with section, key and
 * field, and runs those lists with Reader to load and Writer to save, so both directions use the
 * same keys in the same order. S is deduced const when saving, so fields reach Writer as const
 * references. The Enciphered tag routes the two proxy host fields to the cipher overloads. Screen
 * keys stay outside these lists because loading and saving treat them separately.
 */
#include "config/Settings.h"

#include <algorithm>
#include <string>
#include <type_traits>

#include "config/cipher.h"

namespace kestrel {

namespace {

struct Enciphered {};  // marks a string key kept in the stored-string form

// Every key of a section in file order, for reading and writing alike.
template <class S, class V>
void proxyKeys(S& s, V&& v) {
    auto& p = s.proxy;
    v("Proxy", "server", p.server, Enciphered{});
    v("Proxy", "port", p.port);
    v("Proxy", "active", p.active);
    v("Proxy", "HTTPserver", p.HTTPserver, Enciphered{});
    v("Proxy", "HTTPport", p.HTTPport);
    v("Proxy", "HTTPactive", p.HTTPactive);
    v("Proxy", "connectType", p.connectType);
    v("Proxy", "socks", p.socks);
}

template <class S, class V>
void optionKeys(S& s, V&& v) {
    auto& o = s.options;
    v("Options", "connect", o.connect);
    v("Options", "compare", o.compare);
    v("Options", "update", o.update);
    v("Options", "exit", o.exit);
    v("Options", "delete", o.delete_);
    v("Options", "confirmDelete", o.confirmDelete);
    v("Options", "fastCompare", o.fastCompare);
    v("Options", "deleteRefresh", o.deleteRefresh);
    v("Options", "tilde", o.tilde);
    v("Options", "multiSite", o.multiSite);
    v("Options", "wakeup", o.wakeup);
    v("Options", "expandTree", o.expandTree);
    v("Options", "errorPrompt", o.errorPrompt);
    v("Options", "slash", o.slash);
    v("Options", "fileGet", o.fileGet);
    v("Options", "saveExt", o.saveExt);
    v("Options", "saveUpLog", o.saveUpLog);
    v("Options", "saveDownLog", o.saveDownLog);
    v("Options", "saveAllLog", o.saveAllLog);
    v("Options", "saveLogDir", o.saveLogDir);
    v("Options", "noDateMatch", o.noDateMatch);
    v("Options", "useCHMOD", o.useCHMOD);
    v("Options", "CHMODcmd", o.CHMODcmd);
    v("Options", "useCHMODdir", o.useCHMODdir);
    v("Options", "CHMODcmdDir", o.CHMODcmdDir);
    v("Options", "refreshIgnore", o.refreshIgnore);
    v("Options", "timeOffset", o.timeOffset);
    v("Options", "compareAndRefresh", o.compareAndRefresh);
    v("Options", "forceRerfesh", o.forceRerfesh);
    v("Options", "fileSizeCheck", o.fileSizeCheck);
    v("Options", "connectTimeOut", o.connectTimeOut);
    v("Options", "dataTimeOut", o.dataTimeOut);
    v("Options", "offsetRecalc", o.offsetRecalc);
    v("Options", "userRMDIR", o.userRMDIR);
}

template <class S, class V>
void filterKeys(S& s, V&& v) {
    v("Filter", "file", s.filter.file);
    v("Filter", "directory", s.filter.directory);
    v("Filter", "defaultXferType", s.filter.defaultXferType);
}

template <class S, class V>
void soundKeys(S& s, V&& v) {
    // Keys "1".."9" hold the sound files and "1c".."9c" their flags; index 0 of either array is
    // never read or written.
    for (int n = 1; n <= SoundSettings::kEvents; ++n)
        v("Sound", std::to_string(n), s.sound.files[n]);
    for (int n = 1; n <= SoundSettings::kEvents; ++n)
        v("Sound", std::to_string(n) + "c", s.sound.enabled[n]);
}

template <class S, class V>
void allKeysButScreen(S& s, V&& v) {
    proxyKeys(s, v);
    optionKeys(s, v);
    filterKeys(s, v);
    soundKeys(s, v);
}

struct Reader {
    const IniFile& ini;
    // Each read uses the field's current value as the default, so a missing or unparseable key
    // leaves the field unchanged.
    void operator()(std::string_view sec, std::string_view key, bool& f) const {
        f = ini.readBool(sec, key, f);
    }
    void operator()(std::string_view sec, std::string_view key, int& f) const {
        f = ini.readInteger(sec, key, f);
    }
    void operator()(std::string_view sec, std::string_view key, std::string& f) const {
        f = ini.readString(sec, key, f);
    }
    void operator()(std::string_view sec, std::string_view key, std::string& f, Enciphered) const {
        // A missing key keeps the field; a present key always replaces it with what decryptString
        // returns, even when that is empty.
        f = ini.hasKey(sec, key) ? storedStringCipher().decryptString(ini.readString(sec, key, ""))
                                 : f;
    }
};

struct Writer {
    IniFile& ini;
    bool& refused;
    void operator()(std::string_view sec, std::string_view key, bool f) const {
        ini.writeBool(sec, key, f);
    }
    void operator()(std::string_view sec, std::string_view key, int f) const {
        ini.writeInteger(sec, key, f);
    }
    void operator()(std::string_view sec, std::string_view key, const std::string& f) const {
        ini.writeString(sec, key, f);
    }
    void operator()(std::string_view sec, std::string_view key, const std::string& f,
                    Enciphered) const {
        std::string stored;
        // A refusal is only recorded here; saveSettings checks the flag after every key is visited
        // and returns before anything is saved to disk.
        if (!storedStringCipher().EncryptString(f, stored)) refused = true;
        ini.writeString(sec, key, stored);
    }
};

// The setup dialog's spin edits hold these within their ranges.
void clampToControls(Settings& s) {
    // Clamping runs after loading only; e.g. a stored dataTimeOut of 30 reads as 60, and 70000 as
    // 65536.
    s.proxy.port = std::clamp(s.proxy.port, 0, 65535);
    s.options.dataTimeOut = std::clamp(s.options.dataTimeOut, 60, 65536);
}

}  // namespace

void loadScreenSettings(Settings& settings, const IniFile& ini) {
    // The Screen keys are disjoint from the other lists, so this step and loadSettings can run in
    // either order.
    ScreenSettings& sc = settings.screen;
    sc.width = ini.readInteger("Screen", "width", sc.width);
    sc.height = ini.readInteger("Screen", "height", sc.height);
    sc.top = ini.readInteger("Screen", "top", sc.top);
    sc.left = ini.readInteger("Screen", "left", sc.left);
    sc.maximize = ini.readBool("Screen", "maximize", sc.maximize);
    sc.minimize = ini.readBool("Screen", "minimize", sc.minimize);
    sc.split = ini.readInteger("Screen", "split", sc.split);
}

void loadSettings(Settings& settings, const IniFile& ini) {
    allKeysButScreen(settings, Reader{ini});
    clampToControls(settings);
}

Settings readSettingsFile(std::string_view fileName) {
    // The IniFile constructor reads the file; a missing file leaves every field at its Settings
    // default.
    const IniFile ini{std::string(fileName)};
    Settings s;
    loadScreenSettings(s, ini);
    loadSettings(s, ini);
    return s;
}

WriteResult saveSettings(const Settings& settings, std::string_view fileName) {
    IniFile ini{std::string(fileName)};
    bool refused = false;
    // Sections not yet in the file are appended in the order first visited: Proxy, Options,
    // Filter, Sound, then Screen below.
    allKeysButScreen(settings, Writer{ini, refused});
    // A proxy address too long for the cipher buffer cannot be stored faithfully.
    if (refused) return WriteResult::failed(fileName);

    const ScreenSettings& sc = settings.screen;
    // maximize wins when both flags are set; while maximized or minimized, the bounds lines
    // already in the file keep their earlier values, so the last normal bounds survive.
    if (sc.maximize) {
        ini.writeBool("Screen", "maximize", true);
    } else if (sc.minimize) {
        ini.writeBool("Screen", "minimize", true);
    } else {
        ini.writeBool("Screen", "maximize", false);
        ini.writeBool("Screen", "minimize", false);
        ini.writeInteger("Screen", "width", sc.width);
        ini.writeInteger("Screen", "height", sc.height);
        ini.writeInteger("Screen", "top", sc.top);
        ini.writeInteger("Screen", "left", sc.left);
    }
    ini.writeInteger("Screen", "split", sc.split);
    return ini.save();
}

}  // namespace kestrel
