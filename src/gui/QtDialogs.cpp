/*
 * Implements the program's modal dialogs on Qt widgets. PromptDialog builds a question box whose
 * visible buttons depend on kind, and HelpDialog lays out the seven Getting Started steps.
 * QtDialogs meets the form::Dialogs interface by opening these dialogs or the stock Qt boxes,
 * parented to parent_. Each QtDialogs call blocks until the user answers and converts std::string
 * to QString with qs(). It writes back into the caller's string only on a positive answer.
 */
#include "gui/QtDialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "gui/FormBinding.h"

namespace kestrel::gui {

PromptDialog::PromptDialog(int kind, const QString& line1, const QString& line2, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Kestrel"));
    setObjectName(QStringLiteral("promptDlg"));
    auto* layout = new QVBoxLayout(this);
    auto* prompt1 = new QLabel(line1, this);
    auto* prompt2 = new QLabel(line2, this);
    for (QLabel* l : {prompt1, prompt2}) {
        l->setWordWrap(true);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(l);
    }
    prompt1->setObjectName(QStringLiteral("prompt1Lbl"));
    prompt2->setObjectName(QStringLiteral("prompt2Lbl"));
    auto* row = new QHBoxLayout;
    row->addStretch();
    const char* captions[3] = {"&Yes", "&No", "&Cancel"};
    // The button index a is also the answer it records. For example, kind 2 shows Yes and No, so
    // lastShown_ ends at 1.
    for (int a = 0; a < 3; ++a) {
        auto* b = new QPushButton(QString::fromLatin1(captions[a]), this);
        // Hidden buttons are still created and stored, so buttons_ holds three pointers and
        // button() can hand out any of them.
        b->setVisible(kind >= a + 1);
        if (kind >= a + 1) lastShown_ = a;
        connect(b, &QPushButton::clicked, this, [this, a] {
            answer_ = a;
            // done(Accepted) ends exec() in QtDialogs::prompt, and the caller then reads answer()
            // rather than the exec result.
            done(QDialog::Accepted);
        });
        buttons_[a] = b;
        row->addWidget(b);
    }
    // Enter picks Yes.
    buttons_[0]->setDefault(true);
    layout->addLayout(row);
    setMinimumWidth(360);
}

QPushButton* PromptDialog::button(int answer) const {
    // Indices outside 0..2 give nullptr instead of reading past buttons_.
    return answer >= 0 && answer < 3 ? buttons_[answer] : nullptr;
}

void PromptDialog::reject() {
    // Escape and the title-bar close both land here, and the answer becomes the rightmost visible
    // button. For kind 3 that is index 2, the Cancel button.
    answer_ = lastShown_;
    QDialog::reject();
}

HelpDialog::HelpDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Kestrel - Getting Started"));
    setObjectName(QStringLiteral("helpDlg"));
    auto* grid = new QGridLayout;
    const char* steps[7] = {
        "Under the Kestrel |Setup menu, enter your FTP server name, your user name and your "
        "password.",
        "Select a local directory which has your web site files by pressing 'change' under the "
        "left hand list box.",
        "Under the right hand list box, type the top level, or root directory of your web site . "
        "For example:  /www/users/html or /website/htdocs/corvida",
        "Connect to the server.",
        "If needed, press 'refresh' under the right hand list box.",
        "Compare the local and remote files.",
        "Update the web site."};
    // Pictures of the main window's buttons for steps 4 to 7; they do nothing when clicked.
    const char* pictures[4][2] = {
        {"Connect", ":/icons/connect.svg"},
        {"Refresh", ":/icons/refresh.svg"},
        {"Compare", ":/icons/compare.svg"},
        {"Upload", ":/icons/upload.svg"}};
    // Rows i = 3..6 (steps 4 to 7) add a picture from pictures[i - 3]. For example, step 5 at i =
    // 4 shows pictures[1], Refresh.
    for (int i = 0; i < 7; ++i) {
        auto* step = new QLabel(QStringLiteral(" Step %1 ").arg(i + 1), this);
        step->setStyleSheet(QStringLiteral("font-weight: bold"));
        auto* text = new QLabel(QString::fromLatin1(steps[i]), this);
        text->setWordWrap(true);
        grid->addWidget(step, i, 0, Qt::AlignTop);
        grid->addWidget(text, i, 1);
        if (i >= 3) {
            auto* picture = new QToolButton(this);
            picture->setText(QString::fromLatin1(pictures[i - 3][0]));
            picture->setIcon(QIcon(QString::fromLatin1(pictures[i - 3][1])));
            picture->setIconSize(QSize(24, 24));
            picture->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            // Keeps the pictures out of the Tab order.
            picture->setFocusPolicy(Qt::NoFocus);
            picture->setObjectName(QStringLiteral("stepPicture%1").arg(i + 1));
            grid->addWidget(picture, i, 2, Qt::AlignTop);
        }
    }
    // Only the text column stretches. Wrapped step text takes the spare width while step numbers
    // and pictures keep their natural size.
    grid->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    auto* online = new QLabel(
        QStringLiteral("More help: the README and \"kestrel-cli --help\" describe every "
                       "command and setting."),
        this);
    online->setWordWrap(true);
    layout->addWidget(online);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    resize(560, 420);
}

void QtDialogs::messageBox(const std::string& text, const std::string& caption) {
    QMessageBox::information(parent_, qs(caption), qs(text));
}

bool QtDialogs::confirm(const std::string& text, const std::string& caption) {
    // Only an explicit Yes gives true; No or closing the box gives false.
    return QMessageBox::question(parent_, qs(caption), qs(text),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

int QtDialogs::prompt(int kind, const std::string& line1, const std::string& line2) {
    PromptDialog dialog(kind, qs(line1), qs(line2), parent_);
    // The exec() result is ignored, because PromptDialog records its answer for every way of
    // closing.
    dialog.exec();
    return dialog.answer();
}

bool QtDialogs::inputQuery(const std::string& caption, const std::string& promptText,
                           std::string& value, bool masked) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent_, qs(caption), qs(promptText),
                              masked ? QLineEdit::Password : QLineEdit::Normal, qs(value), &ok);
    // On cancel the caller's value stays as it was, including the text it prefilled.
    if (ok) value = text.toStdString();
    return ok;
}

bool QtDialogs::pickFolder(const std::string& caption, std::string& path) {
    const QString dir = QFileDialog::getExistingDirectory(parent_, qs(caption), qs(path));
    // An empty name means the picker was cancelled, and path keeps its old value.
    if (dir.isEmpty()) return false;
    path = dir.toStdString();
    return true;
}

bool QtDialogs::pickFile(const std::string& caption, const std::string& filter,
                         std::string& path) {
    const QString file = QFileDialog::getOpenFileName(parent_, qs(caption), qs(path), qs(filter));
    // As with the folder picker, an empty result leaves path untouched and returns false.
    if (file.isEmpty()) return false;
    path = file.toStdString();
    return true;
}

}  // namespace kestrel::gui
