// `config get|set|list` through the real binary, against KESTREL.INI files in a temporary
// settings directory.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CliRunner.h"
#include "config/IniFile.h"
#include "config/Settings.h"
#include "config/cipher.h"

using kestrel::IniFile;
using kestrel::test::CliResult;
using kestrel::test::runCli;
using kestrel::test::TempDir;

namespace {

// Each test gets a fresh temporary settings directory used as KESTREL_HOME; cli runs the binary
// there with empty standard input.
class ConfigCommands : public ::testing::Test {
  protected:
    TempDir home;
    std::string iniPath() const { return home.str() + "/KESTREL.INI"; }
    CliResult cli(const std::vector<std::string>& args) { return runCli(home.str(), args); }
    // The printed value keeps its trailing line feed; a nonzero exit is recorded as a failure
    // without ending the test.
    std::string get(const std::string& key) {
        const CliResult r = cli({"config", "get", key});
        EXPECT_EQ(r.exitCode, 0) << key << " " << r.err;
        return r.out;
    }
};

TEST_F(ConfigCommands, GetShowsWhatTheProgramReads) {
    // The stored proxy address is built with the program's own cipher, so get must decipher it
    // back to the plain address.
    const std::string stored = kestrel::storedStringCipher().encryptString("192.168.1.9");
    home.write("KESTREL.INI",
               "[Proxy]\nserver=" + stored +
                   "\nHTTPserver=not-a-stored-form\n"
                   "[Options]\nuseCHMOD=2\nconfirmDelete=abc\ndelete=0\nfileGet=;type=i\n"
                   "connectTimeOut=0x1E\ndataTimeOut=5\n[Sound]\n3c=1\n");
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {
        {"Proxy/server", "192.168.1.9\n"},  // deciphered
        {"Proxy/HTTPserver", "\n"},         // invalid stored form reads as empty
        {"Proxy/port", "21\n"},             // missing: the default
        {"Options/useCHMOD", "1\n"},        // any non-zero is true
        {"Options/confirmDelete", "0\n"},   // not a number: the default
        {"options/DELETE", "0\n"},          // names match ignoring case
        {"Options/fileGet", ";type=i\n"},
        {"Options/connectTimeOut", "30\n"},  // hexadecimal
        {"Options/dataTimeOut", "60\n"},     // held within 60..65536
        {"Options/CHMODcmdDir", "755\n"},
        {"Sound/3c", "1\n"},
        {"Screen/width", "615\n"},
    };
    // Worked defaults: dataTimeOut=5 reads as 60, the bottom of its range, and 0x1E reads as 30.
    for (const Case& c : cases) EXPECT_EQ(get(c.key), c.value) << c.key;
}

TEST_F(ConfigCommands, SetWritesTheProgramsEncodings) {
    struct Case {
        const char* key;
        const char* given;
        const char* read;       // what get prints afterwards
        const char* fileValue;  // the line's value in KESTREL.INI, "" to skip the check
    } cases[] = {
        {"Options/useCHMOD", "yes", "1", "1"},
        {"Options/useCHMOD", "OFF", "0", "0"},
        {"Options/expandTree", "false", "0", "0"},
        {"Options/multiSite", "on", "1", "1"},
        {"Sound/9c", "TRUE", "1", "1"},
        {"Options/dataTimeOut", "65536", "65536", "65536"},
        {"Options/dataTimeOut", "60", "60", "60"},
        {"Options/connectTimeOut", "0x3C", "60", "60"},
        {"Proxy/port", "0", "0", "0"},
        {"Filter/file", "2", "2", "2"},
        {"Options/CHMODcmd", "600", "600", "600"},
        {"Options/saveLogDir", "/var/log/kestrel web", "/var/log/kestrel web",
         "/var/log/kestrel web"},
        {"Sound/2", "/usr/share/sounds/a.wav", "/usr/share/sounds/a.wav", ""},
        {"Proxy/server", "10.0.0.9", "10.0.0.9", ""},
        {"Proxy/server", "", "", ""},
        {"screen/Top", "-40", "-40", "-40"},
    };
    // All cases write the same file in turn, so each set overwrites the last one on that key, such
    // as useCHMOD going from "yes" to "OFF".
    for (const Case& c : cases) {
        const CliResult r = cli({"config", "set", c.key, c.given});
        ASSERT_EQ(r.exitCode, 0) << c.key << " " << c.given << " " << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(get(c.key), std::string(c.read) + "\n") << c.key << " " << c.given;
        if (*c.fileValue) {
            // Splits at the first slash: "Options/useCHMOD" gives section "Options" and key
            // "useCHMOD".
            const std::string section(c.key, std::string_view(c.key).find('/'));
            const std::string key(std::string_view(c.key).substr(section.size() + 1));
            // The "?" default makes a missing line fail instead of passing as an empty value.
            EXPECT_EQ(IniFile(iniPath()).readString(section, key, "?"), c.fileValue) << c.key;
        }
    }
    // The proxy address is kept enciphered, never in plain text.
    ASSERT_EQ(cli({"config", "set", "Proxy/server", "10.0.0.9"}).exitCode, 0);
    const std::string stored = IniFile(iniPath()).readString("Proxy", "server", "");
    // The whole file text is searched, so the address may not appear in plain form on any line.
    EXPECT_EQ(home.read("KESTREL.INI").find("10.0.0.9"), std::string::npos);
    EXPECT_EQ(kestrel::storedStringCipher().decryptString(stored), "10.0.0.9");
}

// Each bad command must exit with 2, name the problem on stderr and leave the file byte for byte
// as it was.
TEST_F(ConfigCommands, BadNamesAndValuesAreUsageErrorsThatChangeNothing) {
    home.write("KESTREL.INI", "[Options]\nuseCHMOD=1\ndataTimeOut=300\n");
    const std::string before = home.read("KESTREL.INI");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"config", "set", "Options/useCHMOD", "maybe"}, "needs 1 or 0"},
        {{"config", "set", "Options/dataTimeOut", "59"}, "from 60 to 65536"},
        {{"config", "set", "Options/dataTimeOut", "65537"}, "from 60 to 65536"},
        {{"config", "set", "Options/dataTimeOut", "120s"}, "needs a whole number"},
        {{"config", "set", "Options/connectTimeOut", "-1"}, "of at least 0"},
        {{"config", "set", "Proxy/port", "65536"}, "from 0 to 65535"},
        {{"config", "set", "Proxy/connectType", "2"}, "from 0 to 1"},
        {{"config", "set", "Filter/directory", "3"}, "from 0 to 2"},
        {{"config", "set", "Proxy/server", "proxy.example"},
         "Host names not allowed - you must enter an IP address"},
        {{"config", "set", "Proxy/server", "1" + std::string(600, '0')}, "too long"},
        {{"config", "set", "Options/fileGet", "a\nb"}, "line break"},
        {{"config", "set", "Options/fileGet", std::string(1024, 'x')}, "at most 1023"},
        {{"config", "set", "Options/usechmodd", "1"},
         "unknown key \"Options/usechmodd\"; the keys of Options are: connect, compare,"},
        {{"config", "get", "Sound/10"}, "the keys of Sound are: 1, 2, 3, 4, 5, 6, 7, 8, 9, 1c,"},
        {{"config", "get", "Setup/x"},
         "unknown section \"Setup\"; the sections are: Proxy, Options, Filter, Sound, Screen"},
        {{"config", "get", "useCHMOD"}, "SECTION/KEY"},
        {{"config", "get"}, "exactly one SECTION/KEY"},
        {{"config", "set", "Options/useCHMOD"}, "a SECTION/KEY and a VALUE"},
        {{"config", "list", "Nope"}, "unknown section \"Nope\""},
        {{"config", "remove", "Options/useCHMOD"}, "unknown config command \"remove\""},
    };
    // Ranges are checked at both ends: dataTimeOut rejects 59 and 65537, and fileGet accepts at
    // most 1023 characters, so 1024 fails.
    for (const Case& c : cases) {
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args[2];
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args[2] << "\n" << r.err;
        EXPECT_EQ(home.read("KESTREL.INI"), before) << c.args[2];
    }
}

// The key table must name exactly the keys the settings model writes, or a key could not be
// reached from the command line (or a name would be offered that the program never reads).
TEST_F(ConfigCommands, ListNamesEveryKeyTheSettingsFileHolds) {
    // A key the program does not know must survive a set that rewrites the file.
    home.write("KESTREL.INI", "[Options]\nlocalOnly=keep me\n");
    ASSERT_EQ(cli({"config", "set", "Options/useCHMOD", "1"}).exitCode, 0);
    const IniFile ini(iniPath());
    EXPECT_EQ(ini.readString("Options", "localOnly", ""), "keep me");  // unknown keys stay

    std::set<std::string> written;
    // The test relies on one set writing out every key of the settings model, so the file's keys,
    // less localOnly, are the model's keys.
    for (const char* section : {"Proxy", "Options", "Filter", "Sound", "Screen"})
        for (const std::string& key : ini.keys(section))
            if (key != "localOnly") written.insert(std::string(section) + "/" + key);

    const CliResult list = cli({"config", "list"});
    ASSERT_EQ(list.exitCode, 0);
    std::set<std::string> listed;
    std::istringstream lines(list.out);
    for (std::string line; std::getline(lines, line);)
        listed.insert(line.substr(0, line.find('=')));
    EXPECT_EQ(listed, written);
    EXPECT_NE(list.out.find("Options/useCHMOD=1\n"), std::string::npos);

    const CliResult filter = cli({"config", "list", "filter"});
    // The section name matches ignoring case, and the keys come out in a fixed order.
    EXPECT_EQ(filter.out, "Filter/file=0\nFilter/directory=0\nFilter/defaultXferType=0\n");
}

TEST_F(ConfigCommands, AnUnwritableSettingsDirectoryFails) {
    const auto blocker = home.write("file", "not a directory");
    // Using a path beneath a regular file as the settings directory means it cannot be created or
    // written.
    const CliResult r =
        runCli((blocker / "kestrel").string(), {"config", "set", "Options/useCHMOD", "1"});
    // Exit code 1 marks this failure apart from the usage errors, which exit with 2.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("Unable to write to"), std::string::npos) << r.err;
}

}  // namespace
