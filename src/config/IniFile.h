// Profile files: the "[section]" / "key=value" text format of KESTREL.INI and its side files.
// IniFile reads a whole file into memory, answers look-ups and takes changes, and save()
// writes it back at once (through a temporary file, so a failed write leaves the old file).
// Sections and keys match ignoring ASCII case; values are trimmed and at most 1023 characters
// come back; a missing file, section or key gives the caller's default. A key or section
// written anew goes to the end of its section or of the file; existing ones keep their place.
//
// loadIniList / saveIniList handle a list section: one item per line written as
// item "=" position. The list reader works on the raw lines: it lower-cases every line and
// stops at the first empty line after the header.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kestrel {

// Outcome of a write: on failure message reads "Unable to write to " + the file name.
struct WriteResult {
    bool ok = true;
    std::string message;
    explicit operator bool() const { return ok; }
    static WriteResult failed(std::string_view fileName);
};

// Integer text as the profile accessor reads it: decimal, or hexadecimal after "0x"/"0X" when
// the text is longer than two characters; false when it is neither or outside 32 bits.
bool parseProfileInteger(std::string_view text, int& out);

class IniFile {
  public:
    static constexpr std::size_t kMaxValueLength = 1023;
    static constexpr mode_t kDefaultMode = 0644;

    // fileName: a bare name in the settings directory, or a path. Reads the file if present.
    explicit IniFile(std::string fileName);

    bool load();  // re-reads; false (and empty) when the file is missing or unreadable
    const std::string& fileName() const { return fileName_; }
    const std::string& path() const { return path_; }

    bool hasSection(std::string_view section) const;
    bool hasKey(std::string_view section, std::string_view key) const;
    std::vector<std::string> keys(std::string_view section) const;
    // The lines of a section in file order, each as written: "key=value", or a line that holds
    // no "=" as it stands. Empty when there is no such section.
    std::vector<std::string> rawLines(std::string_view section) const;
    // Adds a line to the end of a section (created when missing), read as a file line is.
    void addRawLine(std::string_view section, const std::string& line);

    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    int readInteger(std::string_view section, std::string_view key, int defaultValue) const;
    bool readBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // Line breaks in a value cannot be stored in the format; they become spaces.
    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, int value);
    void writeBool(std::string_view section, std::string_view key, bool value);  // "1"/"0"
    void eraseKey(std::string_view section, std::string_view key);
    void eraseSection(std::string_view section);

    // Writes the file (creating the settings directory when needed) with the given mode.
    WriteResult save(mode_t mode = kDefaultMode) const;
    std::string text() const;  // the file contents save() would write

  private:
    struct Line {
        std::string key;    // raw key text as written; empty for a non-key line
        std::string value;  // raw value text, or the whole line for a non-key line
        bool isKey = false;
    };
    struct Section {
        std::string name;
        std::vector<Line> lines;
        std::unordered_map<std::string, std::size_t> index;  // lower-cased trimmed key -> line
    };

    Section* findSection(std::string_view name);
    const Section* findSection(std::string_view name) const;
    const Line* findLine(std::string_view section, std::string_view key) const;
    Section& sectionFor(std::string_view name);
    void parse(const std::string& content);

    std::string fileName_;
    std::string path_;
    std::vector<std::string> preamble_;  // lines before the first section
    std::vector<Section> sections_;
};

// Items of a list section in file order, lower-cased; empty when the file is missing.
void loadIniList(std::string_view fileName, std::string_view section,
                 std::vector<std::string>& list);
std::vector<std::string> loadIniList(std::string_view fileName, std::string_view section);

// Erases the section and writes one line per item, item "=" position, positions counting from
// firstPosition; other sections of the file stay.
WriteResult saveIniList(std::string_view fileName, std::string_view section,
                        const std::vector<std::string>& items, int firstPosition = 0,
                        mode_t mode = IniFile::kDefaultMode);

}  // namespace kestrel
