// The update-available dialog on the screen (offscreen Qt): caption, size, text and its
// colour, the three buttons and their answers, "Agora não" as the default, and a close by
// other means read as "Agora não".
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

#include "uAppDialogs.h"

namespace {

// Finds the dialog from outside, since AskUpdateAvailable hands back only the answer. The
// visibility check passes over a dialog that is closed but not yet destroyed. Null when none is
// open.
QDialog* OpenUpdateDialog()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("ZORUpdateAvailable") && w->isVisible())
            return qobject_cast<QDialog*>(w);
    return nullptr;
}

// Matches the button's whole text, decoded as UTF-8 so that "Agora não" compares correctly. A
// mnemonic "&" in the text would be part of it and stop the match, giving null.
QPushButton* ButtonNamed(QDialog* Dialog, const char* Text)
{
    for (QPushButton* b : Dialog->findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8(Text))
            return b;
    return nullptr;
}

// Asks the dialog and runs Inspect on it while it is open (Inspect must end it).
TZORUpdateChoice AskWith(TZORAppDialogs& Dialogs, const std::function<void(QDialog*)>& Inspect)
{
    // Queued before the blocking call below: a zero timer fires only when an event loop runs, here
    // the one that waits for the dialog's answer. The references stay valid because this frame is
    // still waiting in that call.
    QTimer::singleShot(0, qApp, [&] {
        QDialog* d = OpenUpdateDialog();
        if (!d) {
            ADD_FAILURE() << "no update dialog open";
            return;
        }
        Inspect(d);
    });
    return Dialogs.AskUpdateAvailable("1.0.3");
}

TEST(UpdateDialog, LooksAsSpecifiedAndEachButtonAnswers)
{
    QWidget owner;
    TZORAppDialogs dialogs(&owner);
    const TZORUpdateChoice seen = AskWith(dialogs, [](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), QString::fromUtf8("ZOR Ravelo \u2014 Atualização Disponível"));
        EXPECT_EQ(d->size(), QSize(440, 120));
        const QList<QLabel*> labels = d->findChildren<QLabel*>();
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels[0]->text(), QString::fromUtf8("Uma nova versão do Ravelo está disponível: 1.0.3"));
        EXPECT_EQ(labels[0]->geometry(), QRect(20, 22, 400, 36));
        EXPECT_TRUE(labels[0]->wordWrap());
        EXPECT_EQ(labels[0]->palette().color(QPalette::WindowText), QColor(230, 230, 230));
        struct TButton {
            const char* Text;
            int Left;
            bool Default;
        };
        // The buttons are 106 wide with gaps of 10, so each left edge is 116 after the last: 80,
        // 196, 312.
        for (const TButton& b : {TButton{"Ver site", 80, false}, TButton{"Atualizar", 196, false},
                                 TButton{"Agora não", 312, true}}) {
            QPushButton* button = ButtonNamed(d, b.Text);
            ASSERT_NE(button, nullptr) << b.Text;
            EXPECT_EQ(button->geometry(), QRect(b.Left, 74, 106, 30)) << b.Text;
            EXPECT_EQ(button->isDefault(), b.Default) << b.Text;
        }
        d->reject(); // the title bar's close or Escape
    });
    EXPECT_EQ(seen, TZORUpdateChoice::NotNow);

    const std::pair<const char*, TZORUpdateChoice> answers[] = {{"Ver site", TZORUpdateChoice::VisitSite},
                                                                {"Atualizar", TZORUpdateChoice::Update},
                                                                {"Agora não", TZORUpdateChoice::NotNow}};
    // Every answer needs a new dialog, so this also asks repeatedly through one TZORAppDialogs.
    // The init-capture copies the pointer, as C++17 does not let a lambda capture a structured
    // binding directly.
    for (const auto& [text, choice] : answers) {
        EXPECT_EQ(AskWith(dialogs, [text = text](QDialog* d) { ButtonNamed(d, text)->click(); }), choice) << text;
    }
}

TEST(UpdateDialog, DismissAllClosesIt)
{
    QWidget owner;
    TZORAppDialogs dialogs(&owner);
    // DismissAll runs from inside the wait it has to end, on the same object.
    EXPECT_EQ(AskWith(dialogs, [&](QDialog*) { dialogs.DismissAll(); }), TZORUpdateChoice::NotNow);
}

} // namespace
