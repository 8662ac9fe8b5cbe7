// The tree view with 200 000 nodes: how long until the first rows show after a reset, how
// long expanding everything and scrolling to the end take, and what a refresh that inserts
// 200 000 nodes directory by directory (the loop running every 50 nodes, as the listing
// parser lets it) costs the window: the longest stall between two loop passes (the frame
// time a user feels) and how often the view repaints. Runs on the offscreen platform unless
// a display is chosen; prints one line per figure.
#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <string>

#include "gui/FileTreeModel.h"
#include "gui/QtEventLoop.h"
#include "gui/TreeViewBinding.h"
#include "trees/TreeOps.h"

using namespace kestrel;

namespace {

constexpr int kDirectories = 2000;
constexpr int kFilesPerDirectory = 99;  // 2 000 x (1 + 99) = 200 000 nodes

class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TDetail detail(DetailKind kind, std::string path, std::string name) {
    TDetail d;
    d.kind = kind;
    d.path = std::move(path);
    d.name = std::move(name);
    d.size = 4096;
    d.dateTime = 45000.5;
    return d;
}

void fill(FileTree& tree, gui::QtEventLoop* loop, double* worstGapMs) {
    QElapsedTimer gap;
    gap.start();
    const TreeOptions options;
    tree.beginUpdate();
    std::vector<TreeNode*> dirs;
    for (int d = 0; d < kDirectories; ++d)
        dirs.push_back(addDetailNode(tree, nullptr,
                                     detail(kindDirectory, "", "dir" + std::to_string(d)), options));
    tree.endUpdate();
    for (int d = 0; d < kDirectories; ++d) {
        tree.beginUpdate();  // one directory's listing, as the parser adds it
        for (int f = 0; f < kFilesPerDirectory; ++f) {
            addDetailNode(tree, dirs[static_cast<std::size_t>(d)],
                          detail(kindFile, "/dir" + std::to_string(d), "file" + std::to_string(f)),
                          options);
            if (loop && f % 50 == 49) {
                *worstGapMs = std::max(*worstGapMs, gap.nsecsElapsed() / 1e6);
                loop->processPending();
                gap.restart();
            }
        }
        tree.endUpdate();
        if (loop) {
            *worstGapMs = std::max(*worstGapMs, gap.nsecsElapsed() / 1e6);
            loop->processPending();
            gap.restart();
        }
    }
}

// Runs the loop until the view has painted at least once more.
double untilPainted(PaintCounter& counter, QElapsedTimer& clock) {
    const int before = counter.paints;
    while (counter.paints == before) QApplication::processEvents(QEventLoop::AllEvents, 5);
    return clock.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gui::QtEventLoop loop;

    {  // A full tree, then the view gets its model: the reset a cache load ends with.
        FileTree tree(FileTree::remoteTag);
        fill(tree, nullptr, nullptr);
        gui::FileTreeModel model(tree);
        QTreeView view;
        view.setUniformRowHeights(true);
        view.resize(800, 600);
        view.show();
        PaintCounter counter;
        view.viewport()->installEventFilter(&counter);
        QApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        gui::bindTreeView(&view, &model);
        std::printf("first rows after reset (%zu nodes): %.1f ms\n", tree.count(),
                    untilPainted(counter, clock));
        clock.restart();
        view.expandAll();
        std::printf("expand all: %.1f ms\n", untilPainted(counter, clock));
        clock.restart();
        view.scrollToBottom();
        std::printf("scroll to the end: %.1f ms\n", untilPainted(counter, clock));
        clock.restart();
        tree.clear();
        std::printf("clear: %.1f ms\n", untilPainted(counter, clock));
    }
    {  // A refresh filling the shown tree directory by directory.
        FileTree tree(FileTree::remoteTag);
        gui::FileTreeModel model(tree);
        QTreeView view;
        view.setUniformRowHeights(true);
        view.resize(800, 600);
        gui::bindTreeView(&view, &model);
        view.show();
        PaintCounter counter;
        view.viewport()->installEventFilter(&counter);
        QApplication::processEvents();
        double worstGapMs = 0;
        QElapsedTimer clock;
        clock.start();
        fill(tree, &loop, &worstGapMs);
        model.flush();
        QApplication::processEvents();
        const double seconds = clock.nsecsElapsed() / 1e9;
        std::printf("refresh inserting %zu nodes: %.2f s, longest stall %.1f ms, %d repaints "
                    "(%.1f per second)\n",
                    tree.count(), seconds, worstGapMs, counter.paints, counter.paints / seconds);
    }
    return 0;
}
