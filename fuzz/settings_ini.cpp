// The settings reader (IniFile) and the list-section reader on any file contents.
//
// What the program relies on: a file read and saved again answers every look-up as before
// (settings survive a save made for an unrelated change), a value written is read back the
// same after a save and a reload, and a list section saved from items the format can hold
// (no "=", no line break) loads back as exactly those items while the file's other sections
// keep their values.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "base/Text.h"
#include "config/IniFile.h"

using namespace kestrel;

namespace {

using Lookup = std::pair<std::string, std::string>;  // section, key

// Section and key names as the input spells them: "[name]" lines and the text before "=".
// These only choose what to look up; a name the reader sees differently just finds nothing.
std::vector<Lookup> lookupsIn(const std::vector<std::string>& lines) {
    std::vector<Lookup> out;
    std::string section;
    for (const std::string& raw : lines) {
        const std::string t = trim(raw);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            section = t.substr(1, t.size() - 2);
            out.emplace_back(section, "");
        } else if (const std::size_t eq = raw.find('='); eq != std::string::npos) {
            out.emplace_back(section, raw.substr(0, eq));
        }
        if (out.size() >= 64) break;
    }
    return out;
}

std::vector<std::string> answers(const IniFile& ini, const std::vector<Lookup>& lookups) {
    std::vector<std::string> out;
    for (const auto& [section, key] : lookups) {
        out.push_back(ini.hasSection(section) ? "S" : "-");
        out.push_back(ini.readString(section, key, "\x01(default)"));
        for (const std::string& k : ini.keys(section)) out.push_back(k);
    }
    return out;
}

bool holdsLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::asText(data, size);
    const std::vector<std::string> lines = fuzz::splitLines(input);
    const std::string path = fuzz::scratchPath("KESTREL.INI");
    fuzz::writeFile(path, input);

    IniFile ini(path);
    std::vector<Lookup> lookups = lookupsIn(lines);
    for (const auto& [section, key] : lookups) {
        if (ini.readString(section, key, "").size() > IniFile::kMaxValueLength)
            fuzz::broken("a value longer than the limit came back", key);
        int number = 0;
        (void)ini.readInteger(section, key, 7);
        (void)parseProfileInteger(key, number);
    }

    // Saved unchanged and read again: every look-up answers as before.
    const std::vector<std::string> before = answers(ini, lookups);
    if (!ini.save()) fuzz::broken("saving to the scratch directory failed");
    if (answers(IniFile(path), lookups) != before)
        fuzz::broken("a save without changes changed what the file answers", ini.text());

    // A value written (taken from the input, line breaks and all) reads back the same after a
    // save, under a section and key that the input named when the format can hold them.
    std::string section = "Options", key = "written";
    if (!lookups.empty()) {
        const auto& [s, k] = lookups.back();
        // The format cannot hold a key with "=" or a line break, nor one that starts with "["
        // (followed by a value ending in "]" its line reads as a section header).
        if (!holdsLineBreak(s) && !holdsLineBreak(k) && k.find('=') == std::string::npos &&
            !trim(k).empty() && trim(k).front() != '[') {
            section = s;
            key = k;
        }
    }
    const std::string value(input.substr(0, std::min<std::size_t>(input.size(), 200)));
    ini.writeString(section, key, value);
    const std::string expected = ini.readString(section, key, "\x01(default)");
    if (holdsLineBreak(expected)) fuzz::broken("a written value kept a line break", expected);
    lookups.emplace_back(section, key);
    const std::vector<std::string> written = answers(ini, lookups);
    if (!ini.save()) fuzz::broken("saving to the scratch directory failed");
    IniFile reread(path);
    if (reread.readString(section, key, "\x01(default)") != expected)
        fuzz::broken("a written value reads back differently after a save", ini.text());
    if (answers(reread, lookups) != written)
        fuzz::broken("a write changed what other keys answer after a save", ini.text());

    // A list section made of the input's lines that the format can hold, as the ignore lists
    // and the extension table store theirs (lower-case items, one per line).
    std::vector<std::string> items;
    std::vector<std::string> seen;
    for (const std::string& line : lines) {
        const std::string item = lowerCase(line);
        if (item.find_first_of("=\r\n") != std::string::npos || trim(item).empty()) continue;
        const std::string id = trim(item);
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        seen.push_back(id);
        items.push_back(item);
    }
    std::vector<Lookup> others;
    for (const auto& l : lookups)
        if (!sameText(trim(l.first), "Ignore List")) others.push_back(l);
    const std::vector<std::string> otherAnswers = answers(reread, others);
    if (!saveIniList(path, "Ignore List", items))
        fuzz::broken("saving a list to the scratch directory failed");
    if (loadIniList(path, "Ignore List") != items)
        fuzz::broken("a saved list loads back different items", IniFile(path).text());
    if (answers(IniFile(path), others) != otherAnswers)
        fuzz::broken("saving a list changed another section", IniFile(path).text());
    return 0;
}
