/*
 * Keeps three sorted list boxes of ignore entries and tests a tree item against them, marking a
 * matching node as ignored in its tree. isIgnored lower-cases path and name, then tries extensions
 * (files only), leading texts and whole paths, and stops at the first match. Every add operation
 * turns a node into an entry and passes it through addEntry, which lower-cases it and refuses text
 * the list file could not keep. load and save move each box to and from its own side file and
 * section.
 */
#include "trees/IgnoreLists.h"

#include <string_view>
#include <vector>

#include "base/Text.h"

namespace kestrel {

namespace {

// Pairs a side file's name with the list section it holds, so load and save always use the same
// file and section for a box.
struct ListFile {
    const char* fileName;
    const char* section;
};
constexpr ListFile pathFile{"KESTREL.IGN", "ignore files"};
constexpr ListFile extensionFile{"KESTREL.EXT", "ignore extensions"};
constexpr ListFile leadFile{"KESTREL.FST", "ignore lead"};

// An empty directory gives the bare file name; otherwise the result is directory + "/" + name,
// with no check for a trailing "/".
std::string fileIn(const std::string& directory, const char* fileName) {
    return directory.empty() ? std::string(fileName) : directory + "/" + fileName;
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool startsWith(std::string_view s, std::string_view head) {
    return s.size() >= head.size() && s.substr(0, head.size()) == head;
}

// Sets the node to listed, gives it no-transfer reasons and the ignored state, and sets the state
// index through the tree because the field is private to FileTree.
void markIgnored(TreeNode* node, int kind) {
    const int state = kind == kindDirectory ? stateIgnoredDir : stateIgnoredFile;
    node->detail.listed = 1;
    node->detail.reason = reasonNoTransfer;
    node->detail.compareReason = reasonNoTransfer;
    node->detail.compareState = state;
    node->tree()->setStateIndex(node, state);
}

// A plain suffix test: the entry ".bak" matches "notes.bak", and also a name that is only ".bak".
bool matchesExtension(const std::vector<std::string>& entries, const std::string& n) {
    for (const std::string& e : entries)
        if (endsWith(n, e)) return true;
    return false;
}

// An entry matches when the path or the name begins with it, or when it follows any "/" in the
// path. So "_vti" matches the path "/site/_vti_cnf" at any depth.
bool matchesLead(const std::vector<std::string>& entries, const std::string& p,
                 const std::string& n) {
    for (const std::string& e : entries)
        if (startsWith(p, e) || startsWith(n, e) || p.find("/" + e) != std::string::npos)
            return true;
    return false;
}

// The whole path (never shortened) equals the entry or lies beneath it.
bool matchesPath(const std::vector<std::string>& entries, const std::string& f) {
    // Example: the entry "/docs" matches "/docs" and "/docs/a.txt" but not "/docsold", because the
    // character after the entry must be "/".
    for (const std::string& e : entries)
        if (f == e || (f.size() > e.size() && startsWith(f, e) && f[e.size()] == '/')) return true;
    return false;
}

}  // namespace

// Each box sorts from the start; editLeadingText relies on this when an edited text takes a new
// place.
IgnoreLists::IgnoreLists() {
    ignoreListBox.setSorted(true);
    ignoreExtBox.setSorted(true);
    ignoreLeadListBox.setSorted(true);
}

bool IgnoreLists::isIgnored(const std::string& path, const std::string& name, int kind, bool mark,
                            TreeNode* node) const {
    // Both parts are lower-cased to match the lower-case entries that addEntry stores. The whole
    // path has the form path + "/" + name, the same form relativePath gives addWholePath, e.g.
    // "/readme.txt" at the top level.
    const std::string p = lowerCase(path);
    const std::string n = lowerCase(name);
    const bool ignored = (kind == kindFile && matchesExtension(ignoreExtBox.items(), n)) ||
                         matchesLead(ignoreLeadListBox.items(), p, n) ||
                         matchesPath(ignoreListBox.items(), p + "/" + n);
    // Marking needs both mark and a non-null node; otherwise the result is only returned.
    if (ignored && mark && node) markIgnored(node, kind);
    return ignored;
}

void IgnoreLists::addEntry(form::ListBox& list, const std::string& entry, form::Dialogs& dialogs) {
    // The list file keeps the text before the first "=" of a line, one line per entry: such an
    // entry would come back as a different, shorter one and ignore items nobody chose.
    if (entry.find_first_of("=\r\n") != std::string::npos) {
        dialogs.messageBox("An ignore list entry cannot contain \"=\" or a line break.");
        return;
    }
    list.add(lowerCase(entry));
}

void IgnoreLists::addWholePath(const TreeNode* node, form::Dialogs& dialogs) {
    if (!node) return;
    addEntry(ignoreListBox, node->detail.relativePath(), dialogs);
}

void IgnoreLists::addExtension(const TreeNode* node, form::Dialogs& dialogs) {
    if (!node) return;
    if (node->detail.isDirectory()) {
        dialogs.messageBox(
            "You dropped a directory. Only files with extensions can be dropped into this box.");
        return;
    }
    const std::string& name = node->detail.name;
    // The last dot decides: "a.tar.gz" adds ".gz", and ".profile" adds the whole name.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) {
        dialogs.messageBox("The file you dropped has no extension.");
        return;
    }
    addEntry(ignoreExtBox, name.substr(dot), dialogs);
}

void IgnoreLists::addLeadingText(const TreeNode* node, form::Dialogs& dialogs) {
    if (!node) return;
    std::string text = node->detail.name;
    // The node's name is offered for editing first; a cancelled dialog adds nothing.
    if (dialogs.inputQuery("Ignore Leading Text", "Edit the text as needed:", text, false))
        addEntry(ignoreLeadListBox, text, dialogs);
}

void IgnoreLists::editLeadingText(form::Dialogs& dialogs) {
    // Only the first selected entry is taken; the loop stops as soon as index is set.
    int index = -1;
    for (int i = 0; i < ignoreLeadListBox.count() && index < 0; ++i)
        if (ignoreLeadListBox.isSelected(i)) index = i;
    if (index < 0) return;
    std::string text = ignoreLeadListBox.items()[static_cast<std::size_t>(index)];
    if (!dialogs.inputQuery("Ignore Leading Text", "Chk the text as needed:", text, false)) return;
    const int before = ignoreLeadListBox.count();
    addEntry(ignoreLeadListBox, text, dialogs);
    if (ignoreLeadListBox.count() == before) return;  // refused: the old entry stays
    // The box is sorted, so the edited text may belong elsewhere; the old entry is still the
    // first selected one (the new one was added unselected).
    for (int i = 0; i < ignoreLeadListBox.count(); ++i) {
        if (ignoreLeadListBox.isSelected(i)) {
            ignoreLeadListBox.remove(i);
            break;
        }
    }
}

void IgnoreLists::deleteSelected() {
    // With noList, or any other value, no list is chosen and nothing is deleted.
    form::ListBox* list = lastIgnoreList == pathList        ? &ignoreListBox
                          : lastIgnoreList == leadList      ? &ignoreLeadListBox
                          : lastIgnoreList == extensionList ? &ignoreExtBox
                                                            : nullptr;
    if (!list) return;
    // The index moves on only past a kept entry, because a removal shifts the next entries down
    // into the same index.
    for (int i = 0; i < list->count();) {
        if (list->isSelected(i))
            list->remove(i);
        else
            ++i;
    }
}

void IgnoreLists::load(const std::string& directory) {
    ignoreListBox.setItems(loadIniList(fileIn(directory, pathFile.fileName), pathFile.section));
    ignoreExtBox.setItems(
        loadIniList(fileIn(directory, extensionFile.fileName), extensionFile.section));
    ignoreLeadListBox.setItems(loadIniList(fileIn(directory, leadFile.fileName), leadFile.section));
}

WriteResult IgnoreLists::save(const std::string& directory) const {
    // Binds each side file to its box so that one loop runs all three saves.
    const struct {
        const ListFile& file;
        const form::ListBox& list;
    } lists[] = {
        {pathFile, ignoreListBox}, {extensionFile, ignoreExtBox}, {leadFile, ignoreLeadListBox}};
    WriteResult result;
    for (const auto& l : lists) {
        WriteResult r =
            saveIniList(fileIn(directory, l.file.fileName), l.file.section, l.list.items());
        // The remaining files are still written after a failure; result keeps only the first
        // failure.
        if (!r && result) result = r;
    }
    return result;
}

}  // namespace kestrel
