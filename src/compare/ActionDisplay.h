// The tree views' mouse and menu logic around compare marks, on the form model: the hint in
// the status line, the details panel, the Alt-click search for the same item in the other tree,
// the pop-up menus' overrides, and the two immediate actions (delete a file now, view a local
// file). The main form forwards its tree events here (tag 1 = localTree, 2 = remoteTree).
//
// Deleting a remote file now is asynchronous: DeleteFileNOW1Click starts it through
// Env::deleteFile with operation 13; the form calls remoteFileDeleted(success) when the FTP
// client's delete completes with operation 13.
#pragma once

#include <functional>
#include <string>

#include "compare/CompareEngine.h"
#include "compare/CompareView.h"
#include "compare/Overrides.h"
#include "form/WorkContext.h"
#include "trees/FileTree.h"
#include "trees/TreeOps.h"

namespace kestrel::compare {

// Where the details panel is placed, in the window's coordinates.
struct PanelGeometry {
    int panel8Left = 0, panel8Top = 0;
    int middleSplitLeft = 0;
};

class ActionDisplay {
  public:
    static constexpr int operationDeleteNow = 13;

    struct Env {
        FileTree* localTree = nullptr;
        FileTree* remoteTree = nullptr;
        CompareView* view = nullptr;
        WorkCounters* counters = nullptr;
        form::WorkContext* ctx = nullptr;  // status line
        int* operation = nullptr;          // the window's operation code
        // The active site: its direction, clock probe and the "timeOffset" option.
        std::function<CompareOptions()> options;
        std::function<std::string()> localDirectory;   // the site's local root
        std::function<std::string()> remoteDirectory;  // text of remoteDirEdit
        std::function<PanelGeometry()> geometry;
        std::function<TDateTime()> now;  // for "this year"; the clock when empty
        std::function<void(FileTree& tree, TreeNode* node)> scrollNodeIntoView;
        // Starts the FTP client's DeleteFile of a remote path.
        std::function<void(const std::string& remotePath)> deleteFile;
        std::function<void(const std::string& message)> transferErrorPrompt;
        // Opens a local file with the desktop's default handler.
        std::function<void(const std::string& localPath)> viewFile;
    };

    explicit ActionDisplay(Env env) : env_(std::move(env)) {}

    // Mouse over a tree (tag 1 or 2) or over the details panel (tag 0). `node` is the node
    // whose text rectangle holds the mouse, or nullptr. `idle`: no operation runs.
    void treeMouseMove(int tag, TreeNode* node, bool idle);
    // Left button released over a tree: the details panel, or with Alt the counterpart search.
    void treeMouseUp(int tag, TreeNode* node, int x, int y, bool alt, bool idle);
    // Right button pressed: the node under the mouse becomes the one the pop-up menu acts on.
    void treeMouseDown(int tag, TreeNode* node, bool rightButton);
    // A drag over a tree; returns whether the drop is accepted.
    bool treeDragOver(bool sourceIsTree);

    void PopupMenu1Popup();
    void PopupMenu2Popup();
    void Ignore1Click(int tag);
    void Upload1Click();
    void Download1Click();
    void Delete2Click();
    void Restore1Click(int tag);
    void DeleteNow1Click();
    void DeleteFileNOW1Click();
    void remoteFileDeleted(bool success);
    void ViewFile1Click();

    void showDetails(int tag, TreeNode* node, int x, int y);
    void findCounterpartClick(int tag, TreeNode* node, bool idle);

  private:
    FileTree& treeByTag(int tag) const { return tag == 1 ? *env_.localTree : *env_.remoteTree; }
    void status(const std::string& text) const;
    void scrollTo(FileTree& tree, TreeNode* node) const;
    void hoverOnce();
    void compareDoneStatus() const;
    TreeNode* pendingNode() const;
    void removeNode(FileTree& tree, TreeNode* node);

    Env env_;
    TreeNode* currentNode_ = nullptr;  // the remote node being deleted now
    std::string currentFileName_;
    std::string pendingPath_;  // relative path of the remote file being deleted now
};

}  // namespace kestrel::compare
