/*
 * Checks the Settings aggregate against KESTREL.INI. It covers the defaults with no file, a full
 * round trip through saveSettings and readSettingsFile, and the section order and key layout of a
 * fresh file. It also covers how malformed stored values are read, how screen geometry is written
 * for each window state, and how write failures are reported. Proxy server names pass through
 * storedStringCipher, so the file never holds them as plain text. loadScreenSettings and
 * loadSettings split reading into a screen step and everything else, and both work on an IniFile
 * that is already open.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/ConfigHome.h"
#include "config/IniFile.h"
#include "config/Settings.h"
#include "config/cipher.h"

namespace kestrel {
namespace {

using test::ConfigHome;

// With no file, readSettingsFile returns exactly a default-constructed Settings, and the checks
// that follow spell out those defaults.
TEST(Settings, FreshInstallationDefaults) {
    ConfigHome home;
    const Settings s = readSettingsFile();
    EXPECT_EQ(s, Settings{});

    EXPECT_EQ(s.proxy.port, 21);
    EXPECT_EQ(s.proxy.HTTPport, 8080);
    EXPECT_EQ(s.proxy.socks, 1080);
    EXPECT_EQ(s.options.connectTimeOut, 60);
    EXPECT_EQ(s.options.dataTimeOut, 120);
    EXPECT_EQ(s.options.CHMODcmd, "644");
    EXPECT_EQ(s.options.CHMODcmdDir, "755");
    EXPECT_EQ(s.screen.width, 615);
    EXPECT_EQ(s.screen.height, 428);
    EXPECT_EQ(s.screen.top, 20);
    EXPECT_EQ(s.screen.left, 20);
    EXPECT_EQ(s.screen.split, 210);
    // Only these four flags start on.
    const OptionsSettings& o = s.options;
    EXPECT_TRUE(o.delete_ && o.expandTree && o.errorPrompt && o.offsetRecalc);
    const bool anyOtherOn = o.connect || o.compare || o.update || o.exit || o.confirmDelete ||
                            o.fastCompare || o.deleteRefresh || o.tilde || o.multiSite ||
                            o.wakeup || o.slash || o.saveExt || o.saveUpLog || o.saveDownLog ||
                            o.saveAllLog || o.noDateMatch || o.useCHMOD || o.useCHMODdir ||
                            o.refreshIgnore || o.timeOffset || o.compareAndRefresh ||
                            o.forceRerfesh || o.fileSizeCheck || o.userRMDIR || s.proxy.active ||
                            s.proxy.HTTPactive || s.screen.maximize || s.screen.minimize;
    EXPECT_FALSE(anyOtherOn);
    // Sound events are numbered from 1 to kEvents, so index 0 is never checked.
    for (int n = 1; n <= SoundSettings::kEvents; ++n) EXPECT_FALSE(s.sound.enabled[n]) << n;
    EXPECT_FALSE(std::filesystem::exists(home.file("KESTREL.INI")));  // reading creates nothing
}

// Every flag is flipped and every value moved off its default. A round trip that dropped or mixed
// up any field would then differ from the written Settings. The proxy and screen aggregates are
// positional, so they depend on the struct's field order.
Settings everythingChanged() {
    Settings s;
    s.proxy = {"proxy.example.net", 2121, true, "http.proxy:3128", 3128, true, 1, 1081};
    OptionsSettings& o = s.options;
    o.connect = o.compare = o.update = o.exit = o.confirmDelete = o.fastCompare = true;
    o.deleteRefresh = o.tilde = o.multiSite = o.wakeup = o.slash = o.saveExt = true;
    o.saveUpLog = o.saveAllLog = o.noDateMatch = o.useCHMOD = o.useCHMODdir = true;
    o.refreshIgnore = o.timeOffset = o.compareAndRefresh = o.forceRerfesh = true;
    o.fileSizeCheck = o.userRMDIR = true;
    o.delete_ = o.expandTree = o.errorPrompt = o.offsetRecalc = false;
    o.fileGet = "?raw=1";
    o.saveLogDir = "/var/log/kestrel";
    o.CHMODcmd = "600";
    o.CHMODcmdDir = "700";
    o.connectTimeOut = 15;
    o.dataTimeOut = 300;
    s.filter = {2, 1, 1};
    for (int n = 1; n <= SoundSettings::kEvents; ++n) {
        s.sound.files[n] = "/snd/event" + std::to_string(n) + ".wav";
        // Odd events are enabled and even ones disabled, so both states get a round trip.
        s.sound.enabled[n] = n % 2 == 1;
    }
    s.screen = {800, 600, 5, 7, false, false, 333};
    return s;
}

TEST(Settings, WrittenFileReadsBackTheSameValues) {
    ConfigHome home;
    const Settings written = everythingChanged();
    ASSERT_TRUE(saveSettings(written));
    EXPECT_EQ(readSettingsFile(), written);
    // Proxy addresses never appear in plain text.
    const std::string text = home.dir().read("KESTREL.INI");
    EXPECT_EQ(text.find("proxy.example.net"), std::string::npos);
    EXPECT_EQ(text.find("http.proxy"), std::string::npos);
    // The expected stored form comes from the same cipher, so the test checks where the encoding
    // appears without knowing what it looks like.
    const std::string stored = storedStringCipher().encryptString("proxy.example.net");
    EXPECT_NE(text.find("server=" + stored + "\n"), std::string::npos);
}

// A default save writes the sections in a fixed order (Proxy, Options, Filter, Sound, Screen), and
// the substrings below pin the leading keys of several sections.
TEST(Settings, FreshFileLayoutAndOrder) {
    ConfigHome home;
    ASSERT_TRUE(saveSettings(Settings{}));
    const std::string text = home.dir().read("KESTREL.INI");
    const auto at = [&](const char* s) { return text.find(s); };
    EXPECT_LT(at("[Proxy]"), at("[Options]"));
    EXPECT_LT(at("[Options]"), at("[Filter]"));
    EXPECT_LT(at("[Filter]"), at("[Sound]"));
    EXPECT_LT(at("[Sound]"), at("[Screen]"));
    EXPECT_NE(at("[Proxy]\nserver=\nport=21\nactive=0\nHTTPserver=\nHTTPport=8080\n"),
              std::string::npos);
    EXPECT_NE(at("delete=1\n"), std::string::npos);
    EXPECT_NE(at("forceRerfesh=0\n"), std::string::npos);
    // The Sound section writes the file names first under numeric keys, then the enable flags
    // under the same numbers with a "c" suffix.
    EXPECT_NE(at("[Sound]\n1=\n2=\n3=\n4=\n5=\n6=\n7=\n8=\n9=\n1c=0\n2c=0\n"), std::string::npos);
    EXPECT_NE(at("[Screen]\nmaximize=0\nminimize=0\nwidth=615\nheight=428\ntop=20\nleft=20\n"
                 "split=210\n"),
              std::string::npos);
}

// Worked readings: "2" and "0x1" are true, and "abc" falls back to each flag's default (update
// off, delete on). "0x1E" gives a connect timeout of 30. "5" is raised to 60. A server stored as
// plain text reads as empty, and an unparsable port keeps 21.
TEST(Settings, ValueEncodingsOnRead) {
    ConfigHome home;
    home.dir().write("KESTREL.INI",
                     "[Options]\n"
                     "connect=2\n"
                     "compare=0x1\n"
                     "update=abc\n"
                     "delete=abc\n"
                     "exit=0\n"
                     "connectTimeOut=0x1E\n"
                     "dataTimeOut=5\n"
                     "fileGet=  spaced  \n"
                     "[Proxy]\n"
                     "server=plain.host.name\n"
                     "HTTPserver=" +
                         storedStringCipher().encryptString("web.proxy") +
                         "\n"
                         "port=abc\n");
    const Settings s = readSettingsFile();
    EXPECT_TRUE(s.options.connect);
    EXPECT_TRUE(s.options.compare);
    EXPECT_FALSE(s.options.update);  // default off
    EXPECT_TRUE(s.options.delete_);  // default on
    EXPECT_FALSE(s.options.exit);
    EXPECT_EQ(s.options.connectTimeOut, 30);
    EXPECT_EQ(s.options.dataTimeOut, 60);  // held within 60..65536 like its spin edit
    EXPECT_EQ(s.options.fileGet, "spaced");
    EXPECT_EQ(s.proxy.server, "");  // not in stored-string form
    EXPECT_EQ(s.proxy.HTTPserver, "web.proxy");
    EXPECT_EQ(s.proxy.port, 21);
}

// When maximized or minimized, saving keeps the width, height, top and left already in the file
// (900x700 at 1,2) and updates only the two flags and split (250). Only the normal state writes
// the new geometry 640x480 at 30,40.
TEST(Settings, ScreenKeysFollowTheWindowState) {
    const std::string before =
        "[Screen]\nwidth=900\nheight=700\ntop=1\nleft=2\nmaximize=0\nminimize=0\nsplit=100\n";
    struct Case {
        const char* state;
        bool maximize;
        bool minimize;
        const char* expected;
    };
    const Case cases[] = {
        {"maximized", true, false,
         "[Screen]\nwidth=900\nheight=700\ntop=1\nleft=2\nmaximize=1\nminimize=0\nsplit=250\n"},
        {"minimized", false, true,
         "[Screen]\nwidth=900\nheight=700\ntop=1\nleft=2\nmaximize=0\nminimize=1\nsplit=250\n"},
        {"normal", false, false,
         "[Screen]\nwidth=640\nheight=480\ntop=30\nleft=40\nmaximize=0\nminimize=0\nsplit=250\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        ConfigHome home;
        home.dir().write("KESTREL.INI", before);
        Settings s;
        s.screen = {640, 480, 30, 40, c.maximize, c.minimize, 250};
        ASSERT_TRUE(saveSettings(s));
        const std::string text = home.dir().read("KESTREL.INI");
        // Cuts out the [Screen] section up to the newline before the next blank line, or to the
        // end of the text if no blank line follows.
        const std::size_t start = text.find("[Screen]");
        const std::size_t end = text.find("\n\n", start);
        EXPECT_EQ(text.substr(start, end == std::string::npos ? end : end + 1 - start), c.expected);
    }
}

// loadScreenSettings reads only [Screen], so keys it finds (width 1000) change and others stay at
// their defaults (height 428). The options are filled only by the later loadSettings call.
TEST(Settings, ScreenIsReadOnItsOwn) {
    ConfigHome home;
    home.dir().write("KESTREL.INI", "[Screen]\nwidth=1000\nmaximize=1\n[Options]\nconnect=1\n");
    const IniFile ini(kSettingsFileName);
    Settings s;
    loadScreenSettings(s, ini);
    EXPECT_EQ(s.screen.width, 1000);
    EXPECT_TRUE(s.screen.maximize);
    EXPECT_EQ(s.screen.height, 428);
    EXPECT_FALSE(s.options.connect);  // not part of this step
    loadSettings(s, ini);
    EXPECT_TRUE(s.options.connect);
}

// A regular file named as the settings directory makes saveSettings fail with the same message
// IniFile::save reports.
TEST(Settings, FailedWriteIsReported) {
    test::TempDir dir;
    dir.write("blocker", "not a directory");
    test::ScopedEnv env("KESTREL_HOME", (dir.str() + "/blocker").c_str());
    const WriteResult r = saveSettings(Settings{});
    EXPECT_FALSE(r);
    EXPECT_EQ(r.message, "Unable to write to KESTREL.INI");
}

// A 1100-character proxy server cannot be encrypted, so saveSettings fails before writing anything
// and no file is created.
TEST(Settings, ProxyAddressTooLongForTheCipherIsNotWritten) {
    ConfigHome home;
    Settings s;
    s.proxy.server = std::string(1100, 'p');
    const WriteResult r = saveSettings(s);
    EXPECT_FALSE(r);
    EXPECT_EQ(r.message, "Unable to write to KESTREL.INI");
    EXPECT_FALSE(std::filesystem::exists(home.file("KESTREL.INI")));
}

}  // namespace
}  // namespace kestrel
