// The three ignore lists and the ignore test.
//
// ignoreListBox holds whole relative paths (a directory entry covers everything beneath it),
// ignoreExtBox file extensions (".bak"), ignoreLeadListBox texts a name or a directory of the
// path begins with ("_vti"). Entries are lower case and the boxes are kept sorted. The test
// checks extensions, then leading texts, then whole paths; the first list that matches decides.
// Each list is stored in its own side file as a list section: KESTREL.IGN "ignore files",
// KESTREL.EXT "ignore extensions", KESTREL.FST "ignore lead".
//
// The add operations take the node dropped from a tree (its tree's selected node; nullptr adds
// nothing). The window's drag-drop and click handlers forward to them.
#pragma once

#include <string>

#include "config/IniFile.h"
#include "form/Controls.h"
#include "form/Dialogs.h"
#include "trees/FileTree.h"

namespace kestrel {

class IgnoreLists {
  public:
    // Values of lastIgnoreList: the list clicked last.
    enum Which { noList = 0, pathList = 1, leadList = 2, extensionList = 3 };

    IgnoreLists();

    form::ListBox ignoreListBox{"ignoreListBox"};
    form::ListBox ignoreExtBox{"ignoreExtBox"};
    form::ListBox ignoreLeadListBox{"ignoreLeadListBox"};
    int lastIgnoreList = noList;

    // Whether the item path + "/" + name of the given kind is ignored. With `mark` and a node,
    // an ignored node is marked: listed, reason and compareReason 1, compareState and state
    // index 9 (directory) or 10 (file).
    bool isIgnored(const std::string& path, const std::string& name, int kind, bool mark,
                   TreeNode* node) const;

    // Drops from a tree.
    void addWholePath(const TreeNode* node, form::Dialogs& dialogs);
    void addExtension(const TreeNode* node, form::Dialogs& dialogs);
    void addLeadingText(const TreeNode* node, form::Dialogs& dialogs);
    // Edits the first selected leading text.
    void editLeadingText(form::Dialogs& dialogs);
    // Deletes the selected entries of the list clicked last.
    void deleteSelected();

    void ignoreListBoxClick() { lastIgnoreList = pathList; }
    void ignoreLeadListBoxClick() { lastIgnoreList = leadList; }
    void ignoreExtBoxClick() { lastIgnoreList = extensionList; }

    // The side files, in `directory` or (empty) the settings directory. A missing file gives an
    // empty list. save() reports the first file it could not write.
    void load(const std::string& directory = {});
    WriteResult save(const std::string& directory = {}) const;

  private:
    // Adds a lower-cased entry; refuses (with a message) one the list file could not keep.
    void addEntry(form::ListBox& list, const std::string& entry, form::Dialogs& dialogs);
};

}  // namespace kestrel
