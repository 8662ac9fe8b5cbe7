/*
 * Keeps the extension grid as a vector of three-cell rows and reshapes it through
 * sortExtensionGrid after every edit, load or reset, so callers see sorted, de-duplicated rows.
 * load and save go through the list-section helpers, packing each row into one string of transfer,
 * action and extension. The free functions read the rows in order: the first row whose extension
 * ends a name decides that name's case action or transfer mode, otherwise the filter settings
 * decide.
 */
#include "config/ExtensionTable.h"

#include <algorithm>

#include "base/Text.h"

namespace kestrel {

namespace {

constexpr const char* kSection = "conversion";

std::string applyCase(int choice, std::string_view name) {
    if (choice == 1) return upperCase(name);
    if (choice == 2) return lowerCase(name);
    return std::string(name);
}

bool endsWith(std::string_view lowerName, std::string_view lowerEnding) {
    return lowerEnding.size() <= lowerName.size() &&
           lowerName.substr(lowerName.size() - lowerEnding.size()) == lowerEnding;
}

// Text that does not parse counts as 0, and numbers are pinned to -1..3, so toggleCell only ever
// steps from a small value.
int cellValue(const std::string& cell) {
    long long v = 0;
    return parseInt(cell, v) ? static_cast<int>(std::clamp<long long>(v, -1, 3)) : 0;
}

}  // namespace

ExtensionTable::ExtensionTable() : rows_(1) {}

bool ExtensionTable::deleteEnabled() const {
    return std::any_of(rows_.begin(), rows_.end(),
                       [](const ExtensionRow& r) { return !r.extension.empty(); });
}

void ExtensionTable::sortExtensionGrid() {
    std::vector<std::string> keys;
    for (const auto& r : rows_) {
        if (r.extension.empty()) continue;
        // Transfer and action lead the key, so rows group by transfer, then action, then
        // extension; e.g. ("0", "2", ".txt") becomes "02.txt" and sorts before every key starting
        // with "1".
        std::string key = r.transfer + r.action + r.extension;
        const auto at = std::lower_bound(keys.begin(), keys.end(), key, textLess);
        if (at == keys.end() || !sameText(*at, key)) keys.insert(at, std::move(key));
    }
    if (keys.empty()) {
        // The one empty row the grid always keeps; its cells stay as they were.
        ExtensionRow empty = rows_.empty() ? ExtensionRow{} : rows_.front();
        empty.extension.clear();
        rows_.assign(1, empty);
        return;
    }
    rows_.clear();
    // Rebuilding splits each key at fixed positions, one character for transfer, one for action
    // and the rest as extension, which relies on those two cells holding one character each.
    for (const auto& k : keys)
        rows_.push_back({k.substr(0, 1), k.substr(1, 1), k.size() > 2 ? k.substr(2) : ""});
}

void ExtensionTable::setRows(std::vector<ExtensionRow> rows) {
    rows_ = std::move(rows);
    sortExtensionGrid();
}

void ExtensionTable::load(std::string_view fileName) {
    std::vector<ExtensionRow> rows;
    for (const auto& item : loadIniList(fileName, kSection)) {
        rows.push_back({item.substr(0, 1), item.size() > 1 ? item.substr(1, 1) : "",
                        item.size() > 2 ? item.substr(2) : ""});
    }
    setRows(std::move(rows));
}

WriteResult ExtensionTable::save(std::string_view fileName) const {
    std::vector<std::string> items;
    for (const auto& r : rows_) {
        std::string key = r.transfer + r.action + r.extension;
        if (!key.empty()) items.push_back(std::move(key));
    }
    return saveIniList(fileName, kSection, items, 1);
}

bool ExtensionTable::add(std::string_view extension) {
    if (extension.empty()) return false;
    rows_.push_back({"1", "0", std::string(extension)});
    sortExtensionGrid();
    return true;
}

void ExtensionTable::deleteRows(int first, int last) {
    if (first < 0) return;
    // Rows past the end are ignored and last < first clears nothing; cleared rows have an empty
    // extension, so the sort removes them.
    for (int r = first; r <= last && r < static_cast<int>(rows_.size()); ++r)
        rows_[static_cast<std::size_t>(r)] = {"1", "0", ""};
    sortExtensionGrid();
}

void ExtensionTable::restoreDefaults() {
    // Resetting can make rows equal: ("0", "0", ".c") and ("1", "2", ".c") both become "10.c", and
    // the sort keeps one.
    for (auto& r : rows_) {
        r.transfer = "1";
        r.action = "0";
    }
    sortExtensionGrid();
}

void ExtensionTable::toggleCell(int row, int column) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    ExtensionRow& r = rows_[static_cast<std::size_t>(row)];
    if (column == 0) {
        // Transfer: 0 or non-numeric text becomes "1", -1 becomes "0", and anything read as 1 or
        // more becomes "0".
        r.transfer = cellValue(r.transfer) >= 1 ? "0" : std::to_string(cellValue(r.transfer) + 1);
    } else if (column == 1) {
        // Action cycles 0, 1, 2 and back to "0"; a stored 3 wraps to "0" and -1 steps to "0".
        r.action = cellValue(r.action) >= 2 ? "0" : std::to_string(cellValue(r.action) + 1);
    } else {
        return;
    }
    sortExtensionGrid();
}

std::string convertDirName(const FilterSettings& filter, std::string_view name) {
    return applyCase(filter.directory, name);
}

std::string convertFileName(const FilterSettings& filter, const ExtensionTable& table,
                            std::string_view name) {
    std::string converted = applyCase(filter.file, name);
    const std::string lowerName = lowerCase(name);
    for (const auto& row : table.rows()) {
        const std::string ending = lowerCase(row.extension);
        if (!endsWith(lowerName, ending)) continue;
        // keep is measured on the converted name but the tail is cut from the original, so only
        // the ending's case changes; e.g. "Readme.TXT" with file conversion 0 and a row ".txt"
        // with action "2" gives keep 6 and "Readme.txt".
        const std::size_t keep = converted.size() - ending.size();
        const std::string_view tail = name.substr(keep);
        if (row.action == "1") return converted.substr(0, keep) + upperCase(tail);
        if (row.action == "2") return converted.substr(0, keep) + lowerCase(tail);
        // Action "0", or any other text, ends the search with the file-case conversion alone;
        // later matching rows are never consulted.
        return converted;
    }
    return converted;
}

TransferChoice chooseTransferMode(const FilterSettings& filter, const ExtensionTable& table,
                                  std::string_view fileName) {
    const std::string lowerName = lowerCase(fileName);
    for (const auto& row : table.rows()) {
        if (row.extension.empty() || !endsWith(lowerName, lowerCase(row.extension))) continue;
        return row.transfer == "0" ? TransferChoice::ascii : TransferChoice::binary;
    }
    return filter.defaultXferType == 1 ? TransferChoice::ascii : TransferChoice::binary;
}

const char* transferModeText(TransferChoice choice) {
    return choice == TransferChoice::ascii ? "ascii" : "binary";
}

}  // namespace kestrel
