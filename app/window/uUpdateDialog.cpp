// The update-available dialog and the opening of a web page, as dialogs of the program
// (uAppDialogs.h): built when asked, modal, reachable by DismissAll.
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "uAppDialogs.h"

namespace {

// Asks the user what to do about a newer version, and hands web addresses to the desktop. Each
// button closes the dialog with its own result code, and AskUpdateAvailable turns what Run returns
// back into a TZORUpdateChoice. The caller acts on that choice; nothing is opened or updated from
// the dialog itself.
constexpr int kWidth = 440;
constexpr int kHeight = 120;
constexpr int kButtonTop = 74;
constexpr int kButtonWidth = 106;
constexpr int kButtonHeight = 30;
constexpr char kCaption[] = "ZOR Ravelo \u2014 Atualização Disponível";

} // namespace

TZORUpdateChoice TZORAppDialogs::AskUpdateAvailable(const std::string& VersionText)
{
    QDialog dialog(FOwner);
    dialog.setObjectName(QStringLiteral("ZORUpdateAvailable"));
    dialog.setWindowTitle(QString::fromUtf8(kCaption));
    dialog.setFixedSize(kWidth, kHeight);

    auto* text = new QLabel(QString::fromUtf8("Uma nova versão do Ravelo está disponível: %1")
                                .arg(QString::fromStdString(VersionText)),
                            &dialog);
    text->setGeometry(20, 22, 400, 36);
    text->setWordWrap(true);
    QPalette p = text->palette();
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    text->setPalette(p);

    // The dialog's result code carries the answer; a close by the title bar or Escape is 0.
    struct TChoiceButton {
        const char* Text;
        int Left;
        TZORUpdateChoice Choice;
    };
    // Left edges step by 116, the button width of 106 plus a gap of 10: 80, 196, 312.
    const TChoiceButton buttons[] = {{"Ver site", 80, TZORUpdateChoice::VisitSite},
                                     {"Atualizar", 196, TZORUpdateChoice::Update},
                                     {"Agora não", 312, TZORUpdateChoice::NotNow}};
    for (const TChoiceButton& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.Text), &dialog);
        button->setGeometry(b.Left, kButtonTop, kButtonWidth, kButtonHeight);
        // The added 1 keeps a choice whose enum value is 0 apart from a plain close: it gives 1,
        // not 0.
        const int code = 1 + static_cast<int>(b.Choice);
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, code] { dialog.done(code); });
        if (b.Choice == TZORUpdateChoice::NotNow) {
            // Being default and focused, this button takes an Enter pressed right after opening,
            // so a stray key declines.
            button->setDefault(true);
            button->setFocus();
        }
    }
    const int result = Run(dialog);
    if (result == 1 + static_cast<int>(TZORUpdateChoice::VisitSite))
        return TZORUpdateChoice::VisitSite;
    if (result == 1 + static_cast<int>(TZORUpdateChoice::Update))
        return TZORUpdateChoice::Update;
    // Closing without a button lands here too, so no answer counts as a refusal.
    return TZORUpdateChoice::NotNow;
}

void TZORAppDialogs::OpenUrl(const std::string& Url)
{
    QDesktopServices::openUrl(QUrl(QString::fromStdString(Url)));
}
