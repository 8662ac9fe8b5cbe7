// The tree model as a view sees it: QAbstractItemModelTester watches every signal while the
// tree is filled in batches (with the loop running in between, as a scan lets it), marked as a
// compare marks it, mirrored, pruned and cleared; a QTreeView shows the model meanwhile and
// must keep its expanded directories, which a model reset would lose.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDateTime>
#include <QIcon>
#include <QLocale>
#include <QTreeView>

#include "gui/FileTreeModel.h"
#include "gui/QtEventLoop.h"
#include "gui/TreeViewBinding.h"
#include "trees/TreeOps.h"

using namespace kestrel;
using kestrel::gui::FileTreeModel;

namespace {

QStringList modelWarnings;

void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type != QtDebugMsg && type != QtInfoMsg) modelWarnings << text;
}

TDetail item(DetailKind kind, const std::string& path, const std::string& name) {
    TDetail d;
    d.kind = kind;
    d.path = path;
    d.name = name;
    d.size = kind == kindFile ? 1234 : 0;
    d.dateTime = encodeDateTime(2024, 5, 17, 9, 30, 0);
    return d;
}

// Every row the model shows maps to a node and back, with the right parent, and no node
// held back by an update is visible yet.
void expectConsistent(const FileTreeModel& model, const QModelIndex& parent, int& rows) {
    const int n = model.rowCount(parent);
    for (int r = 0; r < n; ++r) {
        const QModelIndex i = model.index(r, 0, parent);
        ASSERT_TRUE(i.isValid());
        TreeNode* node = model.node(i);
        ASSERT_NE(node, nullptr);
        EXPECT_FALSE(model.tree().isPending(node)) << node->text();
        EXPECT_EQ(model.parent(i), parent);
        EXPECT_EQ(model.indexOf(node), i);
        ++rows;
        expectConsistent(model, i, rows);
    }
}

int shownRows(const FileTreeModel& model) {
    int rows = 0;
    expectConsistent(model, {}, rows);
    return rows;
}

class FileTreeModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        modelWarnings.clear();
        previous_ = qInstallMessageHandler(collectWarnings);
    }
    void TearDown() override { qInstallMessageHandler(previous_); }
    void settle() { loop.runUntil([] { return false; }, std::chrono::milliseconds(80)); }

    gui::QtEventLoop loop;
    FileTree tree{FileTree::remoteTag};
    QtMessageHandler previous_ = nullptr;
};

TEST_F(FileTreeModelTest, RefreshAndCompareKeepTheModelConsistentAndTheViewExpanded) {
    FileTreeModel model(tree);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    QTreeView view;
    gui::bindTreeView(&view, &model);
    view.resize(400, 300);
    view.show();
    TreeOptions options;

    // The top level in one batch, the loop running halfway (a view may flush what it has).
    tree.beginUpdate();
    TreeNode* img = addDetailNode(tree, nullptr, item(kindDirectory, "", "img"), options);
    TreeNode* www = addDetailNode(tree, nullptr, item(kindDirectory, "", "www"), options);
    settle();
    for (int i = 0; i < 30; ++i)
        addDetailNode(tree, nullptr, item(kindFile, "", "f" + std::to_string(i) + ".htm"), options);
    EXPECT_EQ(shownRows(model), model.rowCount());
    tree.endUpdate();
    EXPECT_EQ(model.rowCount(), 2);  // the rest shows at the view's next repaint
    settle();
    EXPECT_EQ(model.rowCount(), 32);

    // The next directory's listing arrives while the user has "www" open.
    tree.beginUpdate();
    for (int i = 0; i < 5; ++i)
        addDetailNode(tree, www, item(kindFile, "/www", "p" + std::to_string(i) + ".htm"), options);
    tree.endUpdate();
    settle();
    view.expand(model.indexOf(www));
    ASSERT_TRUE(view.isExpanded(model.indexOf(www)));
    ASSERT_TRUE(www->expanded());  // the view's expansion reached the tree
    tree.beginUpdate();
    for (int i = 0; i < 400; ++i)
        addDetailNode(tree, img, item(kindFile, "/img", "i" + std::to_string(i) + ".gif"), options);
    // A held-back range in the middle of a level: rows after it must map past it.
    tree.insertBefore(www, item(kindDirectory, "", "cgi"), "cgi", stateDirectory);
    EXPECT_EQ(shownRows(model), 32 + 5);  // two directories' rows wait for the view
    EXPECT_EQ(model.indexOf(www).row(), 1);
    tree.endUpdate();
    settle();
    EXPECT_EQ(model.indexOf(www).row(), 2);
    EXPECT_TRUE(view.isExpanded(model.indexOf(www)));
    EXPECT_EQ(shownRows(model), 1 + 32 + 5 + 400);

    // The compare marks many nodes (one layout change) and a few (single rows).
    MarkTarget target;
    tree.beginUpdate();
    for (TreeNode* n = img->firstChild(); n; n = n->nextSibling())
        markNode(n, reasonNewFile, stateNewFile, reasonNewFile, target);
    tree.endUpdate();
    settle();
    markNode(www->firstChild(), reasonChangedFile, stateNewerFile, reasonChangedFile, target);
    settle();
    const QModelIndex marked = model.indexOf(img->firstChild(), FileTreeModel::actionColumn);
    EXPECT_EQ(model.data(marked).toString(), QStringLiteral("UPLOAD"));
    EXPECT_FALSE(model.data(model.indexOf(img->firstChild()), Qt::DecorationRole)
                     .value<QIcon>()
                     .isNull());
    EXPECT_TRUE(view.isExpanded(model.indexOf(www)));

    // A transfer mirrors a new file into its sorted place; a deletion prunes; then all goes.
    TreeNode* mirrored = mirrorDetailNode(tree, item(kindFile, "/www", "p25.htm"), options);
    EXPECT_EQ(mirrored->index(), 3);
    tree.remove(img);
    EXPECT_EQ(shownRows(model), 1 + 32 + 6 - 1);
    EXPECT_TRUE(view.isExpanded(model.indexOf(www)));
    form::WorkContext work;
    clearTree(tree, work);
    EXPECT_EQ(model.rowCount(), 0);
    settle();
    EXPECT_TRUE(modelWarnings.isEmpty()) << modelWarnings.join('\n').toStdString();
}

TEST_F(FileTreeModelTest, ColumnsShowNameSizeLocalDateAndAction) {
    FileTreeModel model(tree);
    model.setDownloadSite([] { return true; });
    TreeNode* d = tree.addChild(nullptr, item(kindDirectory, "", "docs"), "docs", stateCreateDir);
    TreeNode* f = tree.addChild(d, item(kindFile, "/docs", "a.txt"), "a.txt", stateNewFile);
    const auto cell = [&](TreeNode* n, int column) {
        return model.data(model.indexOf(n, column)).toString();
    };
    EXPECT_EQ(cell(d, FileTreeModel::nameColumn), QStringLiteral("docs"));
    EXPECT_EQ(cell(d, FileTreeModel::sizeColumn), QString());  // directories have no size
    EXPECT_EQ(cell(d, FileTreeModel::actionColumn), QStringLiteral("CREATE"));
    EXPECT_EQ(cell(f, FileTreeModel::sizeColumn), QLocale().toString(1234));
    EXPECT_EQ(cell(f, FileTreeModel::actionColumn), QStringLiteral("DOWNLOAD"));
    EXPECT_EQ(cell(f, FileTreeModel::dateColumn),
              QLocale().toString(QDateTime(QDate(2024, 5, 17), QTime(9, 30)), QLocale::ShortFormat));
    for (int state = 1; state <= 15; ++state) {
        if (state == 11) continue;
        tree.setStateIndex(f, state);
        model.flush();
        const QIcon icon = model.data(model.indexOf(f), Qt::DecorationRole).value<QIcon>();
        EXPECT_FALSE(icon.pixmap(16, 16).isNull()) << "state " << state;
    }
}

}  // namespace
