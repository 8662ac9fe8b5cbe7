// The main window: renders the main form's controls (tool bar, site combo, both trees with
// their Comparison Summary lists, directory controls, FTP log, transfer panel, status bar,
// menus) and turns clicks into the form's handler calls. All knowledge of the form's control
// and handler names sits in this class's bind*() and command wiring, so renames stay local.
#pragma once

#include <QMainWindow>
#include <memory>

#include "app/MainForm.h"
#include "gui/FormBinding.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSplitter;
class QTreeView;
class QTreeWidget;
class QWidget;
class QToolButton;

namespace kestrel::gui {

class ElidedLabel;
class FileTreeModel;
class LogView;
class QtDialogs;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    MainWindow(TForm1& form, QtDialogs& dialogs, QWidget* parent = nullptr);
    ~MainWindow() override;

    // FormCreate, the placement of the "Screen" keys, then the window shows; the deferred
    // start-up follows from the event loop.
    void start();
    void bringToFront();
    void restoreDefaultSize();
    // Applies every pending (throttled) change to the widgets now.
    void flushView();

    TForm1& form() const { return form_; }
    FileTreeModel* localModel() const { return localModel_; }
    FileTreeModel* remoteModel() const { return remoteModel_; }
    QTreeView* localView() const { return localView_; }
    QTreeView* remoteView() const { return remoteView_; }
    QSplitter* treeSplitter() const { return treeSplit_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildActions();
    void buildMenus();
    void buildToolBar();
    void buildCentral();
    QWidget* buildTransferPanel();
    void buildStatusBar();
    void bindForm();
    void bindCommands();
    void bindTree(QTreeView* view, FileTreeModel* model);
    void bindSummary(form::ListView& list, QTreeWidget* widget);
    void applyPlacement();
    void storePlacement();
    void showIconLegend();

    TForm1& form_;
    QtDialogs& dialogs_;
    Bindings bindings_;
    FileTreeModel* localModel_ = nullptr;
    FileTreeModel* remoteModel_ = nullptr;

    QAction *connectAct_ = nullptr, *compareAct_ = nullptr, *updateAct_ = nullptr,
            *stopAct_ = nullptr;
    QAction *setupAct_ = nullptr, *timeAdjustAct_ = nullptr, *ignoreListAct_ = nullptr,
            *multiSiteAct_ = nullptr, *defaultSizeAct_ = nullptr, *clearLogAct_ = nullptr,
            *forceDisconnectAct_ = nullptr, *versionCheckAct_ = nullptr, *legendAct_ = nullptr,
            *aboutHiddenAct_ = nullptr, *exitAct_ = nullptr, *createDirAct_ = nullptr,
            *gettingStartedAct_ = nullptr, *iconLegendAct_ = nullptr, *aboutAct_ = nullptr,
            *helpFileAct_ = nullptr;
    QComboBox* siteCombo_ = nullptr;
    ElidedLabel* localDirLabel_ = nullptr;
    QToolButton *changeLocalBtn_ = nullptr, *refreshLocalBtn_ = nullptr,
                *refreshRemoteBtn_ = nullptr;
    QLineEdit* remoteDirEdit_ = nullptr;
    QSplitter *treeSplit_ = nullptr, *mainSplit_ = nullptr;
    QTreeView *localView_ = nullptr, *remoteView_ = nullptr;
    QTreeWidget *localSummary_ = nullptr, *remoteSummary_ = nullptr;
    LogView* logView_ = nullptr;
    QWidget* transferPanel_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel *statusText_ = nullptr, *statusServer_ = nullptr, *statusSpare_ = nullptr;
};

}  // namespace kestrel::gui
