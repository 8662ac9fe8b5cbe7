/*
 * Parses a profile text into a preamble and a list of sections, each holding its lines in file
 * order plus an index from normalized key to line position; look-ups and writes go through that
 * index, and text() turns the model back into file contents. save() hands that text to
 * writeFileAtomically, which writes a temporary file beside the target and renames it over the
 * target. The list helpers differ: loadIniList scans the raw file lines itself, while saveIniList
 * loads an IniFile, rewrites one section and saves it.
 */
#include "config/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/Text.h"
#include "config/SettingsDirectory.h"

namespace kestrel {

namespace {

std::string indexKey(std::string_view key) {
    return lowerCase(trim(key));
}

void stripCarriageReturn(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

bool isSectionHeader(const std::string& trimmed) {
    // "[name]" only: an item such as "[x]=0" in a list section stays a key line.
    return trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']';
}

std::string singleLine(std::string_view value) {
    std::string out(value);
    for (char& c : out)
        if (c == '\n' || c == '\r') c = ' ';
    return out;
}

bool parseHex(std::string_view digits, int& out) {
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t v = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    out = static_cast<int>(v);  // eight digits wrap like a 32-bit register
    return true;
}

// Writes content to path through a temporary file in the same directory.
bool writeFileAtomically(const std::string& linkOrPath, const std::string& content, mode_t mode) {
    // A settings file kept as a symbolic link (dotfile managers) is rewritten where it points,
    // instead of the link being replaced by a plain file.
    std::string path = linkOrPath;
    std::error_code ec;
    if (std::filesystem::is_symlink(linkOrPath, ec)) {
        // On any resolution error the link path itself is kept, so the write then replaces the
        // link.
        const auto target = std::filesystem::weakly_canonical(linkOrPath, ec);
        if (!ec) path = target.string();
    }
    if (!ensureParentDirectory(path)) return false;
    // mkstemp fills in the six X's in place and creates the file exclusively; keeping it in the
    // target's directory lets rename replace the target in one step on the same file system.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    // mkstemp creates the file with owner-only permissions, so the requested mode is applied
    // before any data goes in.
    bool ok = ::fchmod(fd, mode) == 0;
    std::size_t done = 0;
    // write may store fewer bytes than asked, so the loop resumes from done until everything is
    // written or an error stops it.
    while (ok && done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    // A failed close also counts as a failed write; on any failure the temporary file is removed
    // and the target stays as it was.
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

WriteResult WriteResult::failed(std::string_view fileName) {
    return WriteResult{false, "Unable to write to " + std::string(fileName)};
}

bool parseProfileInteger(std::string_view text, int& out) {
    const std::string t = trim(text);
    // "0x" by itself is too short for this branch and goes to the decimal parser; "0x7fffffff"
    // gives 2147483647 and "0xFFFFFFFF" gives -1.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        return parseHex(std::string_view(t).substr(2), out);
    long long v = 0;
    // Decimal values outside the 32-bit range fail rather than wrap, unlike eight-digit
    // hexadecimal.
    if (!parseInt(t, v) || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

IniFile::IniFile(std::string fileName)
    : fileName_(std::move(fileName)), path_(settingsPath(fileName_)) {
    load();
}

bool IniFile::load() {
    // Clearing first means a missing file leaves an empty model rather than stale contents.
    preamble_.clear();
    sections_.clear();
    std::ifstream in(path_, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    parse(content.str());
    return true;
}

void IniFile::parse(const std::string& content) {
    std::istringstream in(content);
    std::string line;
    Section* current = nullptr;
    while (std::getline(in, line)) {
        stripCarriageReturn(line);
        const std::string t = trim(line);
        if (isSectionHeader(t)) {
            // A header always starts a new section, even for a name seen earlier; look-ups then
            // reach only the first section of that name.
            sections_.push_back(Section{trim(std::string_view(t).substr(1, t.size() - 2)), {}, {}});
            current = &sections_.back();
            continue;
        }
        if (t.empty()) continue;  // blank lines are layout; save() puts one between sections
        if (!current) {
            // Lines before any header are kept untrimmed and written back first by text().
            preamble_.push_back(line);
            continue;
        }
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            // Lines without '=' are kept so text() reproduces them, but they are never indexed.
            current->lines.push_back(Line{"", line, false});
            continue;
        }
        Line entry{line.substr(0, eq), line.substr(eq + 1), true};
        // emplace leaves an existing entry alone, so when a key repeats within a section the first
        // line wins for reads and writes.
        current->index.emplace(indexKey(entry.key), current->lines.size());
        current->lines.push_back(std::move(entry));
    }
}

IniFile::Section* IniFile::findSection(std::string_view name) {
    const std::string wanted = trim(name);
    for (auto& s : sections_)
        if (sameText(s.name, wanted)) return &s;
    return nullptr;
}

const IniFile::Section* IniFile::findSection(std::string_view name) const {
    return const_cast<IniFile*>(this)->findSection(name);
}

IniFile::Section& IniFile::sectionFor(std::string_view name) {
    if (Section* s = findSection(name)) return *s;
    // A new section is appended, so it is written after all existing ones.
    sections_.push_back(Section{trim(name), {}, {}});
    return sections_.back();
}

const IniFile::Line* IniFile::findLine(std::string_view section, std::string_view key) const {
    const Section* s = findSection(section);
    if (!s) return nullptr;
    const auto it = s->index.find(indexKey(key));
    return it == s->index.end() ? nullptr : &s->lines[it->second];
}

bool IniFile::hasSection(std::string_view section) const {
    return findSection(section);
}

bool IniFile::hasKey(std::string_view section, std::string_view key) const {
    return findLine(section, key) != nullptr;
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
    std::vector<std::string> out;
    if (const Section* s = findSection(section))
        for (const Line& l : s->lines)
            if (l.isKey) out.push_back(trim(l.key));
    return out;
}

std::vector<std::string> IniFile::rawLines(std::string_view section) const {
    std::vector<std::string> out;
    if (const Section* s = findSection(section))
        for (const Line& l : s->lines) out.push_back(l.isKey ? l.key + "=" + l.value : l.value);
    return out;
}

void IniFile::addRawLine(std::string_view section, const std::string& line) {
    Section& s = sectionFor(section);
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
        s.lines.push_back(Line{"", line, false});
        return;
    }
    Line entry{line.substr(0, eq), line.substr(eq + 1), true};
    s.index.emplace(indexKey(entry.key), s.lines.size());
    s.lines.push_back(std::move(entry));
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const Line* l = findLine(section, key);
    std::string value = l ? trim(l->value) : std::string(defaultValue);
    if (value.size() > kMaxValueLength) value.resize(kMaxValueLength);
    return value;
}

int IniFile::readInteger(std::string_view section, std::string_view key, int defaultValue) const {
    const Line* l = findLine(section, key);
    int v = 0;
    return l && parseProfileInteger(l->value, v) ? v : defaultValue;
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool defaultValue) const {
    // The default becomes 1 or 0 for readInteger, so a key holding "abc" yields the default while
    // "2" or "-1" yields true.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    Section& s = sectionFor(section);
    const std::string k = indexKey(key);
    if (const auto it = s.index.find(k); it != s.index.end()) {
        // An existing key keeps its original spelling and position; only the value is replaced.
        s.lines[it->second].value = singleLine(value);
        return;
    }
    s.index.emplace(k, s.lines.size());
    s.lines.push_back(Line{singleLine(key), singleLine(value), true});
}

void IniFile::writeInteger(std::string_view section, std::string_view key, int value) {
    writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

void IniFile::eraseKey(std::string_view section, std::string_view key) {
    Section* s = findSection(section);
    if (!s) return;
    const auto it = s->index.find(indexKey(key));
    if (it == s->index.end()) return;
    s->lines.erase(s->lines.begin() + static_cast<std::ptrdiff_t>(it->second));
    // Erasing shifts every later line down by one, so the whole index is rebuilt; if the key was
    // repeated, its next occurrence now becomes the visible one.
    s->index.clear();
    for (std::size_t i = 0; i < s->lines.size(); ++i)
        if (s->lines[i].isKey) s->index.emplace(indexKey(s->lines[i].key), i);
}

void IniFile::eraseSection(std::string_view section) {
    const std::string wanted = trim(section);
    // Every section of that name is removed, including repeated ones that look-ups never reach.
    std::erase_if(sections_, [&](const Section& s) { return sameText(s.name, wanted); });
}

std::string IniFile::text() const {
    std::string out;
    for (const auto& l : preamble_) out += l + "\n";
    for (const auto& s : sections_) {
        // A blank line goes before every section except a first one with no preamble; this blank
        // line is also what ends loadIniList's scan of a list section.
        if (!out.empty()) out += "\n";
        out += "[" + s.name + "]\n";
        for (const auto& l : s.lines)
            out += l.isKey ? l.key + "=" + l.value + "\n" : l.value + "\n";
    }
    return out;
}

WriteResult IniFile::save(mode_t mode) const {
    if (!writeFileAtomically(path_, text(), mode)) return WriteResult::failed(fileName_);
    return {};
}

void loadIniList(std::string_view fileName, std::string_view section,
                 std::vector<std::string>& list) {
    list.clear();
    std::ifstream in(settingsPath(fileName), std::ios::binary);
    if (!in) return;
    // The comparison is exact after case folding, so a header with spaces inside the brackets or
    // around them is not recognized.
    const std::string header = "[" + upperCase(section) + "]";
    bool inside = false;
    std::string line;
    while (std::getline(in, line)) {
        stripCarriageReturn(line);
        line = lowerCase(line);
        if (!inside) {
            inside = upperCase(line) == header;
            continue;
        }
        // The first empty line ends the list; each item is the text before its first '=', or the
        // whole line when there is none.
        if (line.empty()) break;
        list.push_back(line.substr(0, line.find('=')));
    }
}

std::vector<std::string> loadIniList(std::string_view fileName, std::string_view section) {
    std::vector<std::string> list;
    loadIniList(fileName, section, list);
    return list;
}

WriteResult saveIniList(std::string_view fileName, std::string_view section,
                        const std::vector<std::string>& items, int firstPosition, mode_t mode) {
    IniFile ini{std::string(fileName)};
    // Erasing and then writing puts the list section at the end of the file.
    ini.eraseSection(section);
    int position = firstPosition;
    // Items become keys, so items equal ignoring case share one line: "a.c" and "A.C" with
    // firstPosition 1 give the single line "a.c=2".
    for (const auto& item : items) ini.writeString(section, item, std::to_string(position++));
    return ini.save(mode);
}

}  // namespace kestrel
