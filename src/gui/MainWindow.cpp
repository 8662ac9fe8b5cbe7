/*
 * Builds the main window's menus, tool bar, the two tree panes with their comparison summaries,
 * the log and transfer panel, and the status bar, then binds them to the TForm1 form model. The
 * constructor creates both FileTreeModels first, because building the central widget binds views
 * to them, and bindForm and bindCommands run only once every widget exists. State flows from form
 * controls to widgets through Bindings, while user actions go back by calling the form's handlers
 * directly. start() runs the form's creation and timer, then places and shows the window; closing
 * asks the form first.
 */
#include "gui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QLocale>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "gui/ElidedLabel.h"
#include "gui/FileTreeModel.h"
#include "gui/LogView.h"
#include "gui/QtDialogs.h"
#include "gui/StateIcons.h"
#include "gui/TreeViewBinding.h"

namespace kestrel::gui {

namespace {

// Sets only a name and an optional resource icon; text and state come later from bindForm or from
// fixed text set in buildActions.
QAction* makeAction(QObject* parent, const char* name, const char* icon = nullptr) {
    auto* a = new QAction(parent);
    a->setObjectName(QString::fromLatin1(name));
    if (icon) a->setIcon(QIcon(QString::fromLatin1(icon)));
    return a;
}

// Text sits beside the icon at first; CompactButtons may switch this to icon only.
QToolButton* makeButton(QWidget* parent, const char* name, const QString& text, const char* icon) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setIcon(QIcon(QString::fromLatin1(icon)));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(false);
    return b;
}

// Tool buttons under a narrow pane drop their text (the tool tip keeps it), so the directory
// beside them keeps room to show.
class CompactButtons : public QObject {
  public:
    // Parented to the pane, so it lives as long as the pane, and it watches the pane's resize
    // events.
    CompactButtons(QWidget* pane, std::initializer_list<QToolButton*> buttons, int below)
        : QObject(pane), buttons_(buttons), below_(below) {
        pane->installEventFilter(this);
    }
    // Returns false, so the resize still reaches the pane. Example: with below at 330, a pane 320
    // wide shows icons only and one 340 wide shows text as well.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            const bool narrow = static_cast<QWidget*>(watched)->width() < below_;
            for (QToolButton* b : buttons_)
                b->setToolButtonStyle(narrow ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
        }
        return false;
    }

  private:
    std::vector<QToolButton*> buttons_;
    int below_;
};

}  // namespace

MainWindow::MainWindow(TForm1& form, QtDialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), form_(form), dialogs_(dialogs), bindings_(this) {
    setObjectName(QStringLiteral("Form1"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/kestrel.svg")));
    // dialogs_ is attached to the window for its lifetime and detached again in the destructor.
    dialogs_.setParent(this);
    localModel_ = new FileTreeModel(form_.localTree, this);
    remoteModel_ = new FileTreeModel(form_.remoteTree, this);
    // The callback reads the current site on each call, so a change of site shows in the Action
    // column without rebinding.
    for (FileTreeModel* m : {localModel_, remoteModel_})
        m->setDownloadSite([this] { return form_.site().download; });
    buildActions();
    buildMenus();
    buildToolBar();
    buildCentral();
    buildStatusBar();
    bindForm();
    bindCommands();
    // The smallest size the user can drag the window down to.
    setMinimumSize(560, 380);
}

MainWindow::~MainWindow() {
    // The hook is cleared so the form no longer calls into this window. dialogs_ is detached
    // before Qt deletes the window's children, so it is not destroyed with them.
    form_.hooks.closeWindow = nullptr;
    dialogs_.setParent(nullptr);
}

// ---- building the widgets ----

void MainWindow::buildActions() {
    // Only a few actions get fixed text here; the rest take caption, hint and state from bindForm.
    // Legend, the hidden About and Help File start invisible, and Create Directory starts
    // disabled.
    connectAct_ = makeAction(this, "connectBtn", ":/icons/connect.svg");
    compareAct_ = makeAction(this, "compareBtn", ":/icons/compare.svg");
    updateAct_ = makeAction(this, "updateBtn", ":/icons/upload.svg");
    stopAct_ = makeAction(this, "stopBtn", ":/icons/stop.svg");
    setupAct_ = makeAction(this, "config1");
    timeAdjustAct_ = makeAction(this, "Special1");
    ignoreListAct_ = makeAction(this, "IgnoreList1");
    multiSiteAct_ = makeAction(this, "AutoTransfer1");
    defaultSizeAct_ = makeAction(this, "RestoreScreen1");
    clearLogAct_ = makeAction(this, "ClearFTPlog1");
    forceDisconnectAct_ = makeAction(this, "ResetFTP1");
    versionCheckAct_ = makeAction(this, "CheckVersion1");
    legendAct_ = makeAction(this, "Legend1");
    legendAct_->setText(QStringLiteral("&Legend..."));
    legendAct_->setVisible(false);
    aboutHiddenAct_ = makeAction(this, "About1");
    aboutHiddenAct_->setText(QStringLiteral("&About..."));
    aboutHiddenAct_->setVisible(false);
    exitAct_ = makeAction(this, "Exit1");
    createDirAct_ = makeAction(this, "CreateDirectory1");
    createDirAct_->setText(QStringLiteral("&Create Directory..."));
    createDirAct_->setEnabled(false);
    gettingStartedAct_ = makeAction(this, "GettingStarted1");
    gettingStartedAct_->setText(QStringLiteral("&Getting Started..."));
    iconLegendAct_ = makeAction(this, "IconLegend1");
    iconLegendAct_->setText(QStringLiteral("Icon Legend..."));
    aboutAct_ = makeAction(this, "About2");
    aboutAct_->setText(QStringLiteral("&About..."));
    helpFileAct_ = makeAction(this, "HelpFile1");
    helpFileAct_->setText(QStringLiteral("&Help File..."));
    helpFileAct_->setVisible(false);
}

void MainWindow::buildMenus() {
    QMenu* main = menuBar()->addMenu(QStringLiteral("&Kestrel"));
    main->setObjectName(QStringLiteral("Kestrel1"));
    main->addActions({setupAct_, timeAdjustAct_, ignoreListAct_, multiSiteAct_, defaultSizeAct_,
                      clearLogAct_, forceDisconnectAct_, versionCheckAct_, legendAct_,
                      aboutHiddenAct_});
    main->addSeparator();
    main->addAction(exitAct_);
    QMenu* ftp = menuBar()->addMenu(QStringLiteral("&FTP"));
    ftp->setObjectName(QStringLiteral("FTP1"));
    ftp->addAction(createDirAct_);
    ftp->menuAction()->setVisible(false);  // a hidden menu
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("Help1"));
    help->addActions({gettingStartedAct_, iconLegendAct_, aboutAct_, helpFileAct_});
}

void MainWindow::buildToolBar() {
    QToolBar* bar = addToolBar(QStringLiteral("Tools"));
    bar->setObjectName(QStringLiteral("toolBar"));
    bar->setMovable(false);
    bar->setIconSize(QSize(24, 24));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->addActions({connectAct_, compareAct_, updateAct_, stopAct_});
    // The expanding spacer pushes the site label and combo to the right edge of the tool bar.
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    auto* siteLabel = new QLabel(QStringLiteral("&Site: "), bar);
    siteCombo_ = new QComboBox(bar);
    siteCombo_->setObjectName(QStringLiteral("nickNameCombo"));
    siteCombo_->setMinimumContentsLength(16);
    // Width is set by about 16 characters plus the icon rather than by the longest site name.
    siteCombo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The buddy lets the label's &S mnemonic move focus to the combo.
    siteLabel->setBuddy(siteCombo_);
    bar->addWidget(siteLabel);
    bar->addWidget(siteCombo_);
}

void MainWindow::buildCentral() {
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 0);

    treeSplit_ = new QSplitter(Qt::Horizontal);
    treeSplit_->setObjectName(QStringLiteral("treeSplitter"));
    // Neither pane can be dragged down to zero width.
    treeSplit_->setChildrenCollapsible(false);
    const auto makeView = [](const char* name) {
        auto* v = new QTreeView;
        v->setObjectName(QString::fromLatin1(name));
        v->setUniformRowHeights(true);  // big trees lay out in constant time per row
        v->setIconSize(QSize(16, 16));
        v->setAllColumnsShowFocus(true);
        v->setSelectionMode(QAbstractItemView::SingleSelection);
        return v;
    };
    const auto makeSummary = [](const char* name) {
        auto* s = new QTreeWidget;
        s->setObjectName(QString::fromLatin1(name));
        // A flat two-column list of action and file, with no expand arrows.
        s->setRootIsDecorated(false);
        s->setColumnCount(2);
        s->setHeaderLabels({QStringLiteral("Action"), QStringLiteral("File")});
        s->setUniformRowHeights(true);
        return s;
    };

    // Left: the local tree, the directory it shows, "change" and "refresh" under it.
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto* localTabs = new QTabWidget;
    localTabs->setObjectName(QStringLiteral("localTreePageControl"));
    localTabs->setElideMode(Qt::ElideRight);
    localView_ = makeView("localTree");
    localSummary_ = makeSummary("localListView");
    // In each pane the tree is the first tab and the comparison summary the second.
    localTabs->addTab(localView_, QStringLiteral("Your Local Directory"));
    localTabs->addTab(localSummary_, QStringLiteral("Comparison Summary"));
    leftLayout->addWidget(localTabs, 1);
    auto* localRow = new QHBoxLayout;
    localDirLabel_ = new ElidedLabel;
    localDirLabel_->setObjectName(QStringLiteral("localDirLabel"));
    changeLocalBtn_ = makeButton(left, "changeLocalBtn", QStringLiteral("change"), ":/icons/folder.svg");
    refreshLocalBtn_ = makeButton(left, "refreshLocalBtn", QStringLiteral("refresh"), ":/icons/refresh.svg");
    for (QToolButton* b : {changeLocalBtn_, refreshLocalBtn_}) b->setToolTip(b->text());
    // Below 330 px of pane width both buttons show only their icons; the tool tips set just above
    // still carry the text.
    new CompactButtons(left, {changeLocalBtn_, refreshLocalBtn_}, 330);
    localRow->addWidget(localDirLabel_, 1);
    localRow->addWidget(changeLocalBtn_);
    localRow->addWidget(refreshLocalBtn_);
    leftLayout->addLayout(localRow);

    // Right: the remote tree, the remote directory edit and its "refresh".
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* remoteTabs = new QTabWidget;
    remoteTabs->setObjectName(QStringLiteral("remoteTreePageControl"));
    remoteTabs->setElideMode(Qt::ElideRight);
    remoteView_ = makeView("remoteTree");
    remoteSummary_ = makeSummary("remoteListView");
    remoteTabs->addTab(remoteView_, QStringLiteral("Your FTP Directory"));
    remoteTabs->addTab(remoteSummary_, QStringLiteral("Comparison Summary"));
    rightLayout->addWidget(remoteTabs, 1);
    auto* remoteRow = new QHBoxLayout;
    remoteDirEdit_ = new QLineEdit;
    remoteDirEdit_->setObjectName(QStringLiteral("remoteDirEdit"));
    refreshRemoteBtn_ = makeButton(right, "refreshRemoteBtn", QStringLiteral("refresh"), ":/icons/refresh.svg");
    remoteRow->addWidget(remoteDirEdit_, 1);
    remoteRow->addWidget(refreshRemoteBtn_);
    rightLayout->addLayout(remoteRow);

    treeSplit_->addWidget(left);
    treeSplit_->addWidget(right);
    // When the window grows, only the remote pane widens; the local pane keeps its width.
    treeSplit_->setStretchFactor(0, 0);
    treeSplit_->setStretchFactor(1, 1);

    // Bottom: the FTP log and, while work runs, the transfer panel beside it.
    auto* bottom = new QWidget;
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    // The log view subscribes to the memo itself, so it needs no binding here.
    logView_ = new LogView(form_.ui.ftpLogMemo);
    bottomLayout->addWidget(logView_, 1);
    bottomLayout->addWidget(buildTransferPanel());

    mainSplit_ = new QSplitter(Qt::Vertical);
    mainSplit_->setObjectName(QStringLiteral("mainSplitter"));
    mainSplit_->setChildrenCollapsible(false);
    mainSplit_->addWidget(treeSplit_);
    mainSplit_->addWidget(bottom);
    // Extra height goes three parts to the trees for each part to the log.
    mainSplit_->setStretchFactor(0, 3);
    mainSplit_->setStretchFactor(1, 1);
    layout->addWidget(mainSplit_);
    setCentralWidget(central);

    localModel_->setObjectName(QStringLiteral("localModel"));
    remoteModel_->setObjectName(QStringLiteral("remoteModel"));
    bindTree(localView_, localModel_);
    bindTree(remoteView_, remoteModel_);
}

QWidget* MainWindow::buildTransferPanel() {
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("transferPanel"));
    panel->setFrameShape(QFrame::StyledPanel);
    // Fixed width from TransferPanel; whether it shows follows the form's panel width, bound
    // below.
    panel->setFixedWidth(TransferPanel::kPanelWidth);
    auto* grid = new QGridLayout(panel);
    grid->setVerticalSpacing(2);
    TransferPanel& t = form_.ui.transfer;
    progressBar_ = new QProgressBar;
    progressBar_->setObjectName(QStringLiteral("ProgressBar1"));
    progressBar_->setTextVisible(false);
    // Each label takes its object name from its form control and is bound throttled. The Ignored
    // horizontal policy keeps a label's text length from setting the column widths.
    const auto label = [this](form::Label& control, Qt::Alignment align = Qt::AlignLeft) {
        auto* l = new QLabel;
        l->setObjectName(qs(control.name()));
        l->setAlignment(align | Qt::AlignVCenter);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        bindings_.label(control, l);
        return l;
    };
    grid->addWidget(progressBar_, 0, 0, 1, 2);
    grid->addWidget(label(t.Label15, Qt::AlignRight), 0, 2);
    grid->addWidget(label(t.extraStatus), 1, 0, 1, 3);
    grid->addWidget(label(t.Label36), 2, 0);
    grid->addWidget(label(t.Label37), 2, 1);
    grid->addWidget(label(t.transferModeLbl, Qt::AlignRight), 2, 2);
    grid->addWidget(label(t.Label35), 3, 0);
    grid->addWidget(label(t.Label13), 3, 1, 1, 2);
    grid->addWidget(label(t.Label27), 4, 0);
    grid->addWidget(label(t.Label9), 4, 1, 1, 2);
    grid->addWidget(label(t.kpsLabel), 5, 1);
    grid->addWidget(label(t.timeRemainLabel, Qt::AlignRight), 5, 2);
    grid->addWidget(label(t.Label20), 6, 0);
    grid->addWidget(label(t.timeoutLabel), 6, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    // Rows 0 to 6 hold the bar and labels; row 7 takes the spare height, so they stay at the top.
    grid->setRowStretch(7, 1);
    // Progress is throttled like the labels, because its position changes at the engine's pace.
    bindings_.followThrottled(t.ProgressBar1.changed, [this, &t] {
        progressBar_->setRange(t.ProgressBar1.min(), t.ProgressBar1.max());
        progressBar_->setValue(t.ProgressBar1.position());
        progressBar_->setVisible(t.ProgressBar1.visible());
    });
    // Not throttled: the panel shows only while the form gives it a width above zero.
    bindings_.follow(t.transferPanel.changed,
                     [panel, &t] { panel->setVisible(t.transferPanel.width() > 0); });
    transferPanel_ = panel;
    return panel;
}

void MainWindow::buildStatusBar() {
    statusServer_ = new QLabel;
    statusServer_->setObjectName(QStringLiteral("statusServer"));
    statusSpare_ = new QLabel;
    statusSpare_->setObjectName(QStringLiteral("statusSpare"));
    statusText_ = new QLabel;
    statusText_->setObjectName(QStringLiteral("statusText"));
    // The Ignored width keeps a long status text from widening the window.
    statusText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    // Stretch 1 gives the text the free space; the server and spare labels sit on the right as
    // permanent widgets.
    statusBar()->addWidget(statusText_, 1);
    statusBar()->addPermanentWidget(statusServer_);
    statusBar()->addPermanentWidget(statusSpare_);
}

// ---- the form model on the widgets ----

void MainWindow::bindForm() {
    MainControls& ui = form_.ui;
    bindings_.follow(ui.Form1.changed, [this] { setWindowTitle(qs(form_.ui.Form1.caption())); });
    bindings_.action(ui.connectBtn, connectAct_);
    bindings_.action(ui.compareBtn, compareAct_);
    bindings_.action(ui.updateBtn, updateAct_);
    // A second subscription to updateBtn swaps the icon by transfer direction; the action binding
    // just above handles caption and state.
    bindings_.follow(ui.updateBtn.changed, [this] {
        updateAct_->setIcon(QIcon(form_.site().download ? QStringLiteral(":/icons/download.svg")
                                                         : QStringLiteral(":/icons/upload.svg")));
    });
    bindings_.action(ui.stopBtn, stopAct_);
    bindings_.action(ui.config1, setupAct_);
    bindings_.action(ui.Special1, timeAdjustAct_);
    bindings_.action(ui.IgnoreList1, ignoreListAct_);
    bindings_.action(ui.AutoTransfer1, multiSiteAct_);
    bindings_.action(ui.RestoreScreen1, defaultSizeAct_);
    bindings_.action(ui.ClearFTPlog1, clearLogAct_);
    bindings_.action(ui.ResetFTP1, forceDisconnectAct_);
    bindings_.action(ui.CheckVersion1, versionCheckAct_);
    bindings_.action(ui.Exit1, exitAct_);
    // Dialogs that this build does not have yet: the items show, greyed.
    for (QAction* a : {setupAct_, timeAdjustAct_, ignoreListAct_, versionCheckAct_}) {
        a->setEnabled(false);
        a->setToolTip(QStringLiteral("Not available in this build; see kestrel-cli --help"));
    }
    bindings_.widget(ui.changeLocalBtn, changeLocalBtn_);
    bindings_.widget(ui.refreshLocalBtn, refreshLocalBtn_);
    bindings_.widget(ui.refreshRemoteBtn, refreshRemoteBtn_);
    bindings_.widget(ui.nickNameCombo, siteCombo_);
    // Items are rebuilt only when the list differs, so an unchanged list is not cleared on every
    // notification. The blocker silences the combo's signals while code changes it.
    bindings_.follow(ui.nickNameCombo.changed, [this] {
        const form::ComboBox& c = form_.ui.nickNameCombo;
        QStringList items;
        for (const std::string& s : c.items()) items << qs(s);
        QStringList shown;
        for (int i = 0; i < siteCombo_->count(); ++i) shown << siteCombo_->itemText(i);
        const QSignalBlocker block(siteCombo_);
        if (items != shown) {
            siteCombo_->clear();
            siteCombo_->addItems(items);
        }
        siteCombo_->setCurrentIndex(c.itemIndex());
    });
    bindings_.widget(ui.remoteDirEdit, remoteDirEdit_);
    // Text is set only when it differs, so the user's own typing, which reaches the form through
    // textEdited, does not come back and reset the caret.
    bindings_.follow(ui.remoteDirEdit.changed, [this] {
        const QString text = qs(form_.ui.remoteDirEdit.text());
        if (remoteDirEdit_->text() != text) remoteDirEdit_->setText(text);
    });
    // Throttled, and the ElidedLabel ignores equal texts, so frequent directory updates cost
    // little.
    bindings_.followThrottled(ui.localDirLabel.changed, [this] {
        const QString dir = qs(form_.ui.localDirLabel.caption());
        localDirLabel_->setText(dir);
    });
    // Panel 0 goes to the server label and panel 1 to the spare one; a missing or empty panel
    // hides its label.
    bindings_.followThrottled(ui.StatusBar1.changed, [this] {
        const form::StatusBar& s = form_.ui.StatusBar1;
        statusText_->setText(qs(s.text()));
        const auto& panels = s.panels();
        statusServer_->setText(panels.size() > 0 ? qs(panels[0]) : QString());
        statusSpare_->setText(panels.size() > 1 ? qs(panels[1]) : QString());
        statusServer_->setVisible(!statusServer_->text().isEmpty());
        statusSpare_->setVisible(!statusSpare_->text().isEmpty());
    });
    bindSummary(form_.compareView.localListView, localSummary_);
    bindSummary(form_.compareView.remoteListView, remoteSummary_);
}

void MainWindow::bindSummary(form::ListView& list, QTreeWidget* widget) {
    // The list is rebuilt from scratch on each throttled apply and the items are added in one
    // call; a row without sub-items gets an empty File column.
    bindings_.followThrottled(list.changed, [&list, widget] {
        widget->clear();
        QList<QTreeWidgetItem*> items;
        items.reserve(list.count());
        for (const form::ListView::Row& row : list.rows())
            items << new QTreeWidgetItem(
                QStringList{qs(row.caption), row.subItems.empty() ? QString() : qs(row.subItems[0])});
        widget->addTopLevelItems(items);
        widget->resizeColumnToContents(0);
    });
}

void MainWindow::bindTree(QTreeView* view, FileTreeModel* model) {
    bindTreeView(view, model);
    QHeaderView* header = view->header();
    // Fixed starting widths (measuring 200 000 rows for a fit would stall the window); the
    // name gets the room, a narrow pane scrolls sideways.
    header->setStretchLastSection(true);
    // No column can be dragged narrower than 40 px.
    header->setMinimumSectionSize(40);
    const QFontMetrics fm(view->font());
    // Example widths: the name column is 28 times the width of 'x'; size fits a nine-digit grouped
    // number plus 12; date fits a sample date and time in the locale's short format, with
    // two-digit day, month and time fields, plus 16.
    header->resizeSection(FileTreeModel::nameColumn, fm.horizontalAdvance(QLatin1Char('x')) * 28);
    header->resizeSection(FileTreeModel::sizeColumn, fm.horizontalAdvance(QStringLiteral("999,999,999")) + 12);
    const QString longestDate = QLocale().toString(
        QDateTime(QDate(2026, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat);
    header->resizeSection(FileTreeModel::dateColumn, fm.horizontalAdvance(longestDate) + 16);
}

// ---- clicks to the form's handlers ----

void MainWindow::bindCommands() {
    // Each action calls the form's handler directly; the form's notifications then update the
    // widgets through the bindings in bindForm.
    connect(connectAct_, &QAction::triggered, this, [this] { form_.connectBtnClick(); });
    connect(compareAct_, &QAction::triggered, this, [this] { form_.analyseButtonClick(); });
    connect(updateAct_, &QAction::triggered, this, [this] { form_.transfer.updateBtnClick(); });
    connect(stopAct_, &QAction::triggered, this, [this] { form_.stopBtnClick(); });
    connect(changeLocalBtn_, &QToolButton::clicked, this,
            [this] { form_.localScan.changeLocalBtnClick(); });
    connect(refreshLocalBtn_, &QToolButton::clicked, this,
            [this] { form_.localScan.refreshLocalBtnClick(); });
    connect(refreshRemoteBtn_, &QToolButton::clicked, this,
            [this] { form_.refresh.refreshRemoteBtnClick(); });
    // textEdited fires only for user edits, not for setText, so the form's own updates to the edit
    // do not loop back into it.
    connect(remoteDirEdit_, &QLineEdit::textEdited, this,
            [this](const QString& text) { form_.ui.remoteDirEdit.setText(text.toStdString()); });
    // activated fires only when the user picks an item. The index is stored in the form before its
    // change handler runs, so the handler reads the new choice.
    connect(siteCombo_, &QComboBox::activated, this, [this](int index) {
        form_.ui.nickNameCombo.setItemIndex(index);
        form_.nickNameComboChange();
    });
    connect(multiSiteAct_, &QAction::triggered, this, [this] { form_.AutoTransfer1Click(); });
    connect(defaultSizeAct_, &QAction::triggered, this, [this] { restoreDefaultSize(); });
    connect(clearLogAct_, &QAction::triggered, this, [this] { form_.log.ClearFTPlog1Click(); });
    connect(forceDisconnectAct_, &QAction::triggered, this, [this] { form_.ResetFTP1Click(); });
    connect(exitAct_, &QAction::triggered, this, [this] { form_.Exit1Click(); });
    connect(gettingStartedAct_, &QAction::triggered, this, [this] {
        // Opened modally; the dialog lives only for this call.
        HelpDialog help(this);
        help.exec();
    });
    connect(iconLegendAct_, &QAction::triggered, this, [this] { showIconLegend(); });
    connect(aboutAct_, &QAction::triggered, this, [this] {
        QMessageBox::about(this, QStringLiteral("Kestrel"),
                           QStringLiteral("Kestrel - 4.1b\nKeeps a website's files on an FTP "
                                          "server in step with a local directory."));
    });
    // The window closes once the session has ended (after QUIT was answered).
    form_.hooks.closeWindow = [this] { QTimer::singleShot(0, this, &QWidget::close); };
}

void MainWindow::showIconLegend() {
    QDialog legend(this);
    legend.setWindowTitle(QStringLiteral("Kestrel - Icon Legend"));
    auto* layout = new QVBoxLayout(&legend);
    auto* list = new QListWidget(&legend);
    // Each row pairs a state index with its description; the icon comes from the same stateIcon
    // lookup the trees use.
    const std::pair<int, const char*> rows[] = {
        {stateDirectory, "Directory"},
        {stateCreateDir, "Directory to be created"},
        {stateNewFile, "New file, to be transferred"},
        {stateNewerFile, "Changed file (date), to be transferred"},
        {stateSizeChanged, "File whose size differs, to be transferred"},
        {stateUploadSource, "Changed file, copied from this side (upload)"},
        {stateDownloadSource, "Changed file, copied from this side (download)"},
        {stateDelete, "File to delete or directory to remove"},
        {stateFile, "File"},
        {stateCurrent, "Current, no transfer needed"},
        {stateIgnoredDir, "Directory ignored"},
        {stateIgnoredFile, "File ignored"},
        {stateBlinkA, "Waiting for your answer (blinks)"},
        {stateBlinkB, "Waiting for your answer; a failed deletion"}};
    for (const auto& [state, text] : rows)
        list->addItem(new QListWidgetItem(stateIcon(state), QString::fromLatin1(text)));
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &legend);
    connect(buttons, &QDialogButtonBox::accepted, &legend, &QDialog::accept);
    layout->addWidget(buttons);
    // The dialog's fixed starting size; it is modal and destroyed when the call returns.
    legend.resize(380, 360);
    legend.exec();
}

// Sends everything that waits on a timer right away: the bindings, the log, and both models'
// held-back rows and changes.
void MainWindow::flushView() {
    bindings_.flush();
    logView_->flush();
    localModel_->flush();
    remoteModel_->flush();
}

// ---- start, placement, closing ----

void MainWindow::start() {
    // The form is created and its timer started before the window is placed and shown.
    form_.FormCreate();
    form_.startTimer();
    applyPlacement();
}

void MainWindow::applyPlacement() {
    const ScreenSettings& s = form_.settings.screen;
    QRect wanted(s.left, s.top, s.width, s.height);
    // A placement from another monitor layout must not leave the window out of reach.
    bool onScreen = false;
    // The saved rectangle is cut by 40 on its right and bottom, so a window that touches a screen
    // only by a thin strip along those edges counts as off screen. When off screen, the size is
    // applied but the position is left to the system.
    for (const QScreen* screen : QGuiApplication::screens())
        onScreen = onScreen || screen->availableGeometry().intersects(wanted.adjusted(0, 0, -40, -40));
    resize(s.width, s.height);
    if (onScreen) move(s.left, s.top);
    // The right pane gets the rest of the saved width, at least 100. Example: width 795 and split
    // 250 give 250 and 545.
    treeSplit_->setSizes({s.split, std::max(s.width - s.split, 100)});
    if (s.minimize) {
        // Maximized first when both are set, so that restoring gives the maximized window.
        if (s.maximize) setWindowState(Qt::WindowMaximized);
        showMinimized();
    } else if (s.maximize) {
        showMaximized();
    } else {
        show();
    }
}

void MainWindow::storePlacement() {
    ScreenSettings& s = form_.settings.screen;
    // The state flags are read before the geometry, because they decide which geometry is saved.
    s.maximize = isMaximized();
    s.minimize = isMinimized();
    // While maximized or minimized, normalGeometry gives the restored frame, so that is the size
    // saved; an invalid rectangle keeps the previous values.
    const QRect g = (s.maximize || s.minimize) ? normalGeometry() : geometry();
    if (g.isValid()) {
        s.width = g.width();
        s.height = g.height();
        s.left = g.x();
        s.top = g.y();
    }
    // value(0, s.split) keeps the old split if the splitter reports no sizes.
    s.split = treeSplit_->sizes().value(0, s.split);
    // The form's window control is given the same size.
    form_.ui.Form1.setWidth(s.width);
    form_.ui.Form1.setHeight(s.height);
}

void MainWindow::restoreDefaultSize() {
    // Leaves maximized or minimized state first, so the fixed size takes effect.
    showNormal();
    // The default is 795×548 with a 250 px local pane; the right pane takes the rest of the width,
    // at least 100.
    resize(795, 548);
    treeSplit_->setSizes({250, std::max(width() - 250, 100)});
}

void MainWindow::bringToFront() {
    // Restored from minimized first, then shown, raised and activated.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The form has already ended the session and asked for the close, so it is accepted at once.
    if (form_.windowClosed) {
        event->accept();
        return;
    }
    // A question is waiting for its answer: the window stays.
    if (!form_.run.noPromptOpen) {
        event->ignore();
        return;
    }
    // Placement is stored before asking the form, so it is saved even when Close() keeps the
    // window open.
    storePlacement();
    // Connected: QUIT goes out and the window closes when the session ends.
    if (form_.Close())
        event->accept();
    else
        event->ignore();
}

}  // namespace kestrel::gui
