// The extension table of the "File Filters" page and the name conversions that use it.
// Each data row: Transfer ("0" ASCII, "1" binary), Action ("0" keep, "1" upper-case,
// "2" lower-case the matching ending) and Extension (any ending, with or without the dot).
// After every change the rows are sorted as the strings Transfer + Action + Extension
// (compareText, duplicates dropped, empty extensions dropped), so "0" rows match first; there
// is always at least one data row, an empty one when the table holds nothing.
// KESTREL.CAS, section "conversion": one line per row, the three cells concatenated "=" the
// grid row (from 1); the list reader gives the extensions back in lower case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/IniFile.h"
#include "config/Settings.h"

namespace kestrel {

inline constexpr const char* kExtensionFileName = "KESTREL.CAS";

struct ExtensionRow {
    std::string transfer;   // column 0
    std::string action;     // column 1
    std::string extension;  // column 2

    bool operator==(const ExtensionRow&) const = default;
};

class ExtensionTable {
  public:
    ExtensionTable();  // one empty data row

    const std::vector<ExtensionRow>& rows() const { return rows_; }  // data rows only
    bool deleteEnabled() const;  // at least one row with an extension

    // Replaces the rows with the file's (first character, second, rest of each item), sorted.
    void load(std::string_view fileName = kExtensionFileName);
    WriteResult save(std::string_view fileName = kExtensionFileName) const;

    // "&Add": a row ("1", "0", text) when text is not empty; false when nothing was added.
    bool add(std::string_view extension);
    // "&Delete": clears the data rows first..last (0-based, inclusive), then sorts them away.
    void deleteRows(int first, int last);
    // "Restore D&efaults": every row back to binary, no case change; extensions stay.
    void restoreDefaults();
    // A click on a data cell: column 0 toggles "0"/"1", column 1 cycles "0" "1" "2".
    void toggleCell(int row, int column);
    // Replaces all rows (as a grid edit would) and sorts.
    void setRows(std::vector<ExtensionRow> rows);

    void sortExtensionGrid();

  private:
    std::vector<ExtensionRow> rows_;
};

// The directory name conversion ("Filter"/"directory"): 1 upper, 2 lower, else unchanged.
std::string convertDirName(const FilterSettings& filter, std::string_view name);
// The file name conversion ("Filter"/"file"), then the first matching row's case action on
// the matching ending.
std::string convertFileName(const FilterSettings& filter, const ExtensionTable& table,
                            std::string_view name);

enum class TransferChoice { binary, ascii };
// "Filter"/"defaultXferType", overridden by the first row whose extension ends the name.
TransferChoice chooseTransferMode(const FilterSettings& filter, const ExtensionTable& table,
                                  std::string_view fileName);
const char* transferModeText(TransferChoice choice);  // "binary" / "ascii"

}  // namespace kestrel
