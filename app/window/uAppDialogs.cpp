// Qt dialogs of the program; see uAppDialogs.h.
#include "uAppDialogs.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

#include "uAppWindowMessages.h"

namespace {

// A kind without a case of its own gets a box without an icon rather than an error.
QMessageBox::Icon IconOf(TZORMsgKind Kind)
{
    switch (Kind) {
    case TZORMsgKind::Warning:
        return QMessageBox::Warning;
    case TZORMsgKind::Error:
        return QMessageBox::Critical;
    case TZORMsgKind::Information:
        return QMessageBox::Information;
    case TZORMsgKind::Confirmation:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

// Translates Qt's button into the program's result codes. Only the three buttons that
// ShowAppMessage can offer have a code; anything else is ZOR_MR_OTHER.
int ResultOf(QMessageBox::StandardButton Button)
{
    switch (Button) {
    case QMessageBox::Ok:
        return ZOR_MR_OK;
    case QMessageBox::Yes:
        return ZOR_MR_YES;
    case QMessageBox::No:
        return ZOR_MR_NO;
    default:
        return ZOR_MR_OTHER;
    }
}

// The texts follow the program's line ends (CR LF); Qt breaks lines at LF alone.
QString BoxText(const std::string& Text)
{
    QString t = QString::fromStdString(Text);
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

// The dialog becomes the button's parent and deletes it, so callers keep the pointer only while
// the dialog lives.
QPushButton* FixedButton(QDialog* Dialog, const char* Text, const QRect& Geometry)
{
    auto* b = new QPushButton(QString::fromUtf8(Text), Dialog);
    b->setGeometry(Geometry);
    return b;
}

} // namespace

// Owner becomes the parent window of each dialog made here; it is not owned.
TZORAppDialogs::TZORAppDialogs(QWidget* Owner) : FOwner(Owner) {}

TZORAppDialogs::~TZORAppDialogs() = default;

// Every dialog of this class runs through here, so that DismissAll can find it. exec() runs a
// nested event loop, in which a further dialog may open and be added behind this one; FOpen is
// therefore ordered from outermost to innermost.
int TZORAppDialogs::Run(QDialog& Dialog)
{
    Dialog.setWindowModality(Qt::ApplicationModal);
    FOpen.emplace_back(&Dialog);
    const int result = Dialog.exec();
    // Removed by address rather than by position, and before the caller's dialog object on the
    // stack is destroyed.
    FOpen.erase(std::remove(FOpen.begin(), FOpen.end(), QPointer<QDialog>(&Dialog)), FOpen.end());
    return result;
}

int TZORAppDialogs::ShowAppMessage(const std::string& Text, TZORMsgKind Kind, unsigned Buttons)
{
    // Compares with the whole mask, so sharing just one bit with ZOR_MB_YESNO is not enough. Any
    // other value gives a box with OK alone.
    const bool yesNo = (Buttons & ZOR_MB_YESNO) == ZOR_MB_YESNO;
    QMessageBox box(IconOf(Kind), QString::fromUtf8(ZOR_APP_CAPTION), BoxText(Text),
                    yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, FOwner);
    box.setObjectName(QStringLiteral("ZORAppMessage"));
    Run(box);
    // Run's result is not used, as the clicked button tells the answer. Without one, as when
    // DismissAll rejects the box, the caller gets ZOR_MR_OTHER and must not take it for a yes.
    QAbstractButton* clicked = box.clickedButton();
    return clicked ? ResultOf(box.standardButton(clicked)) : ZOR_MR_OTHER;
}

// True only when the finish button was clicked. Cancel, Esc, closing the dialog and DismissAll all
// reject it, so the recording goes on in each of those cases.
bool TZORAppDialogs::ConfirmCloseWhileRecording()
{
    QDialog dialog(FOwner);
    dialog.setObjectName(QStringLiteral("ZORCloseConfirmation"));
    dialog.setWindowTitle(QString::fromUtf8(ZOR_APP_CAPTION));
    dialog.setFixedSize(kCloseDialogWidth, kCloseDialogHeight);

    auto* text = new QLabel(QString::fromUtf8(kCloseDialogText), &dialog);
    text->setGeometry(20, 20, 420, 42);
    text->setWordWrap(true);
    QPalette p = text->palette();
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    text->setPalette(p);

    // Fixed pixel layout: finish spans 130 to 325, cancel 335 to 440, which is also the label's
    // right edge (20 + 420). A longer text needs these numbers changed together.
    QPushButton* finish = FixedButton(&dialog, kCloseDialogFinish, QRect(130, 78, 195, 30));
    QPushButton* cancel = FixedButton(&dialog, kCloseDialogCancel, QRect(335, 78, 105, 30));
    // Enter pressed at once cancels, so a stray key does not end a recording.
    cancel->setDefault(true);
    cancel->setFocus();
    QObject::connect(finish, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    return Run(dialog) == QDialog::Accepted;
}

// Only asks the dialogs to close: each exec() returns to Run after this method has returned. It
// walks a copy of FOpen, so changes to the list meanwhile do not disturb the loop, and the
// QPointer check skips a dialog already destroyed.
void TZORAppDialogs::DismissAll()
{
    // Innermost first: an outer box's loop can only end after the inner ones have.
    const std::vector<QPointer<QDialog>> open = FOpen;
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (*it)
            (*it)->reject();
}

// Chosen is written only when true is returned; after a cancel it keeps its old value.
bool TZORAppDialogs::ChooseFolder(const std::string& Title, const std::string& StartDir, std::string& Chosen)
{
    // The dialog object rather than the static call, so that DismissAll reaches it too.
    QFileDialog dialog(FOwner, QString::fromStdString(Title), QString::fromStdString(StartDir));
    dialog.setObjectName(QStringLiteral("ZORFolderDialog"));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (Run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    Chosen = dialog.selectedFiles().constFirst().toStdString();
    return true;
}

bool TZORAppDialogs::ChooseSaveFile(const std::string& Title, const std::string& StartPath, const std::string& Filter,
                                    std::string& Chosen)
{
    QFileDialog dialog(FOwner, QString::fromStdString(Title));
    dialog.setObjectName(QStringLiteral("ZORSaveDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromStdString(Filter));
    // Added only when the typed name has no suffix: "entrevista" becomes "entrevista.mp3", while
    // "entrevista.wav" stays.
    dialog.setDefaultSuffix(QStringLiteral("mp3"));
    // StartPath may hold a folder and a file name; the dialog opens in that folder with the name
    // filled in.
    dialog.selectFile(QString::fromStdString(StartPath));
    if (Run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    Chosen = dialog.selectedFiles().constFirst().toStdString();
    return true;
}

void TZORAppDialogs::OpenFolder(const std::string& Folder)
{
    // fromLocalFile escapes characters that mean something in a URL; a folder named "Rec #1" would
    // otherwise be cut at the "#". The result of openUrl is not used, so a failure to open is not
    // reported.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(Folder)));
}
