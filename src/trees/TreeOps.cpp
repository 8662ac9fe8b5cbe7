#include "trees/TreeOps.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "base/Text.h"

namespace kestrel {

namespace {

int addedState(const TDetail& d) {
    return d.isDirectory() ? stateDirectory : stateFile;
}

// The copy a tree receives: names converted, nothing marked yet.
TDetail convertedCopy(const TDetail& source, const NameConversion& conversion) {
    TDetail d;
    d.kind = source.kind;
    d.name =
        source.kind == kindDirectory ? conversion.dir(source.name) : conversion.file(source.name);
    d.path = conversion.dir(source.path);
    d.size = source.size;
    d.dateTime = source.dateTime;
    d.mtimeNs = source.mtimeNs;
    d.sizeExact = source.sizeExact;
    return d;
}

void applyExpandRule(FileTree& tree, TreeNode* node, bool expandTree) {
    if (expandTree)
        tree.makeVisible(node);
    else
        tree.collapseAll(node);
}

// The components of a relative path ("/a/b/c" -> a, b, c); empty parts are skipped.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

TreeNode* findChildByText(const FileTree& tree, const TreeNode* parent, const std::string& lower) {
    const int n = tree.childCount(parent);
    for (int i = 0; i < n; ++i) {
        TreeNode* child = tree.childAt(parent, i);
        if (lowerCase(child->text()) == lower) return child;
    }
    return nullptr;
}

std::string siblingKey(const TreeNode* node) {
    std::string key(1, node->detail.isDirectory() ? 'D' : 'F');
    key += lowerCase(node->text());
    return key;
}

// Moves `node` before the first following sibling whose key sorts after its own, or to the end.
void moveToSortedPlace(FileTree& tree, TreeNode* node) {
    const std::string key = siblingKey(node);
    for (TreeNode* s = node->nextSibling(); s; s = s->nextSibling()) {
        if (compareText(key, siblingKey(s)) < 0) {
            tree.moveBefore(node, s);
            return;
        }
    }
    tree.moveBefore(node, nullptr);
}

}  // namespace

NameConversion nameConversion(const FilterSettings& filter, const ExtensionTable& table) {
    NameConversion c;
    c.fileName = [&filter, &table](const std::string& name) {
        return convertFileName(filter, table, name);
    };
    c.dirName = [&filter](const std::string& name) { return convertDirName(filter, name); };
    return c;
}

TreeOptions treeOptions(const Settings& settings, const ExtensionTable& table) {
    TreeOptions options;
    options.conversion = nameConversion(settings.filter, table);
    options.expandTree = settings.options.expandTree;
    return options;
}

TreeNode* addDetailNode(FileTree& tree, TreeNode* parent, const TDetail& source,
                        const TreeOptions& options) {
    // Names as found on their own side: a local node's name is the one on disk, a remote
    // node's the one the server lists. Converting them here would make local file work and
    // remote commands ask for names that do not exist.
    TDetail d = convertedCopy(source, NameConversion{});
    const int state = addedState(d);
    d.compareState = state;
    std::string text = d.name;
    TreeNode* node = tree.addChild(parent, std::move(d), std::move(text), state);
    applyExpandRule(tree, node, options.expandTree);
    return node;
}

TreeNode* addDetailNode(FileTree& tree, TreeNode* parent, const TDetail* source,
                        const TreeOptions& options) {
    return source ? addDetailNode(tree, parent, *source, options) : nullptr;
}

namespace {

// Inserts a record as the first child of `parent` and moves it to its sorted place.
TreeNode* insertSorted(FileTree& tree, TreeNode* parent, TDetail d, bool expandTree) {
    const int state = addedState(d);
    d.compareState = state;
    std::string text = d.name;
    TreeNode* node = tree.addFirstChild(parent, std::move(d), std::move(text), state);
    moveToSortedPlace(tree, node);
    applyExpandRule(tree, node, expandTree);
    return node;
}

}  // namespace

TreeNode* mirrorDetailNode(FileTree& tree, const TDetail& source, const TreeOptions& options) {
    TDetail d = convertedCopy(source, options.conversion);
    const std::vector<std::string> parts = splitPath(d.relativePath());

    // Follow the path from the top level as far as it exists.
    TreeNode* parent = nullptr;  // deepest directory found
    TreeNode* found = nullptr;   // the node of the last component, when it exists
    std::size_t depth = 0;       // directories of the path found
    for (std::size_t i = 0; i < parts.size(); ++i) {
        TreeNode* match = findChildByText(tree, parent, lowerCase(parts[i]));
        if (!match) break;
        if (i + 1 == parts.size()) {
            found = match;
        } else {
            parent = match;
            depth = i + 1;
        }
    }

    // An item that is already there is updated, never added twice. A directory that already
    // has children is updated too: a second node of the same name would show the directory
    // twice and split its contents between two nodes.
    if (found) {
        found->detail.dateTime = d.dateTime;
        found->detail.size = d.size;
        tree.setStateIndex(found, addedState(d));
        applyExpandRule(tree, found, options.expandTree);
        return found;
    }

    // Directories of the path that the tree lacks are added first: put under an ancestor, the
    // item would stand in a directory it is not in, and a later compare would act on it there.
    std::string path;
    for (std::size_t i = 0; i < depth; ++i) path += "/" + parts[i];
    for (std::size_t i = depth; i + 1 < parts.size(); ++i) {
        TDetail dir;
        dir.kind = kindDirectory;
        dir.path = path;
        dir.name = parts[i];
        dir.dateTime = 0;
        parent = insertSorted(tree, parent, std::move(dir), options.expandTree);
        path += "/" + parts[i];
    }
    return insertSorted(tree, parent, std::move(d), options.expandTree);
}

std::string pathInTree(const FileTree& tree, const std::string& relativePath) {
    std::string out;
    const TreeNode* parent = nullptr;
    bool inTree = true;  // every component so far was found
    for (const std::string& part : splitPath(relativePath)) {
        const TreeNode* match = inTree ? findChildByText(tree, parent, lowerCase(part)) : nullptr;
        inTree = match != nullptr;
        out += "/" + (match ? match->text() : part);
        parent = match;
    }
    return out;
}

std::string summaryWord(int state, int reason, bool uploadSite) {
    switch (state) {
        case stateCreateDir:
            return "CREATE";
        case stateNewFile:
            return uploadSite ? "UPLOAD" : "DOWNLOAD";
        case stateNewerFile:
        case stateSizeChanged:
            return "REFRESH";
        case stateDelete:
            return reason == reasonDeleteFile ? "DELETE" : "REMOVE";
        default:
            return {};
    }
}

void markNode(TreeNode* node, int reason, int state, int compareReason, const MarkTarget& target) {
    if (!node) return;
    TDetail& d = node->detail;
    d.reason = static_cast<std::uint8_t>(reason);
    d.compareReason = static_cast<std::uint8_t>(compareReason);
    d.compareState = state;

    FileTree* tree = node->tree();
    const bool local = tree->isLocal();
    if (reason >= reasonDeleteFile) {
        form::ListView* list = local ? target.localListView : target.remoteListView;
        if (list) {
            form::ListView::Row row;
            row.caption = summaryWord(state, reason, target.uploadSite);
            row.subItems.push_back(d.relativePath());
            row.data = reinterpret_cast<std::intptr_t>(node);
            list->add(std::move(row));
        }
    }

    int shown = state;
    if (state == stateNewerFile || state == stateSizeChanged) {
        if (local && target.uploadSite)
            shown = stateUploadSource;
        else if (!local && !target.uploadSite)
            shown = stateDownloadSource;
    }
    tree->setStateIndex(node, shown);
}

void clearTree(FileTree& tree, const form::WorkContext& work) {
    const std::size_t total = tree.count();
    const bool report = total > 100;
    const std::string prefix =
        tree.isLocal() ? "Clearing PC file list: " : "Clearing FTP file list: ";

    tree.beginUpdate();
    std::size_t remaining = total;
    for (TreeNode* n = tree.first(); n; n = tree.next(n)) {
        if (report && remaining % 200 == 0) {
            work.status(prefix + std::to_string(remaining));
            work.letLoopRun();
        }
        n->detail = TDetail{};  // releases the record's strings
        --remaining;
    }
    if (report) work.status(prefix + std::to_string(remaining) + " - Freeing memory...");
    tree.clear();
    tree.endUpdate();
}

void resetListedFlags(FileTree& tree) {
    for (TreeNode* n = tree.first(); n; n = tree.next(n)) n->detail.listed = 0;
}

}  // namespace kestrel
