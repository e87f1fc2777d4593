// The main window's parts that need no module: the bit-rate and retention rules, the label
// contrast rule, every control of the three pages, the configuration shown in and read from
// the controls, and the Qt dialogs (message boxes and the close confirmation). Offscreen.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QTranslator>
#include <functional>
#include <gtest/gtest.h>

#include "uAppDialogs.h"
#include "uBitrateList.h"
#include "uDarkLook.h"
#include "uExtractDialog.h"
#include "uLevelMeter.h"
#include "uMainForm.h"
#include "uMainFormConfig.h"
#include "uProgramIcon.h"
#include "uQtTranslations.h"

namespace {

// Checks the window from its smallest rules up to whole dialogs. The plain tests feed tables of
// values to free functions, while the Window tests build the main window, mostly on a folder that
// does not exist, and look controls up by object name through Find. The dialog tests depend on
// order: a modal call blocks in its own event loop, so OnModal is armed first and its timer then
// inspects and answers the box from inside that loop. The tests share one application object,
// which is why the translation test takes its translators out again.
std::vector<std::string> ChoiceTexts()
{
    std::vector<std::string> items;
    for (const int32_t kbps : BitrateChoices)
        items.push_back(std::to_string(kbps));
    return items;
}

// Null when no descendant has both this object name and the type T, so a control of the wrong
// class counts as missing. The search goes through nested widgets too, tab pages included.
template <class T>
T* Find(QWidget* Root, const char* Name)
{
    return Root->findChild<T*>(QLatin1String(Name));
}

// Runs Action on the modal dialog as soon as one (other than NotThis) is open; when none
// comes within the bound the test fails.
void OnModal(std::function<void(QWidget*)> Action, QWidget* NotThis = nullptr, int TimeoutMs = 5000)
{
    auto* timer = new QTimer;
    // On the heap because the timer's handler runs after OnModal has returned; the handler deletes
    // it on the one tick that ends the wait.
    auto* waited = new int(0);
    timer->setInterval(10);
    // Action is copied into the handler, but what a test's lambda captures by reference stays in
    // the test's frame. That works because the test is still inside its blocking dialog call when
    // the handler runs Action.
    QObject::connect(timer, &QTimer::timeout, [timer, waited, Action, NotThis, TimeoutMs] {
        QWidget* modal = QApplication::activeModalWidget();
        // The excluded box counts as no box at all, so polling goes on until another one opens on
        // top of it.
        if (modal == NotThis)
            modal = nullptr;
        *waited += 10;
        // Each tick adds the nominal 10 ms: with the default 5000 the first 499 ticks without a
        // box return here and the 500th goes on to report the failure. A box found on that last
        // tick is still handed to Action.
        if (!modal && *waited < TimeoutMs)
            return;
        // Must come before Action, which may open a further box with its own event loop; a timer
        // still running would tick there and use the freed counter.
        timer->stop();
        // The handler and its copy of Action belong to the timer's connection, so deleting the
        // timer outright would destroy them while they run.
        timer->deleteLater();
        delete waited;
        if (modal)
            Action(modal);
        else
            ADD_FAILURE() << "no modal dialog appeared";
    });
    timer->start();
}

// Matches the caption as the user sees it: the & that marks a keyboard shortcut is removed from
// the copy text() returns, so the button itself is unchanged. Null when no caption matches.
QAbstractButton* ButtonText(QWidget* Dialog, const QString& Text)
{
    for (QAbstractButton* b : Dialog->findChildren<QAbstractButton*>())
        if (b->text().remove(QLatin1Char('&')) == Text)
            return b;
    return nullptr;
}

class Window : public ::testing::Test {
protected:
    // A fixture member is destroyed after the test body's locals, so the router outlives the
    // windows a test builds on it.
    TZORPcmRouter Router;
};

} // namespace

TEST(BitrateList, TheClosestItemWinsAndTheEarlierOneOnATie)
{
    const std::vector<std::string> items = ChoiceTexts();
    // Ties lie halfway between two items: 104 is 8 from both 96 and 112 and gives 96, 144 is 16
    // from both 128 and 160 and gives 128. Rates past either end, such as 500 or -5, take the end
    // item.
    const struct {
        int32_t Kbps;
        const char* Item;
    } cases[] = {{100, "96"}, {104, "96"}, {500, "320"}, {32, "32"},  {0, "32"},   {-5, "32"},
                 {128, "128"}, {144, "128"}, {176, "160"}, {320, "320"}, {52, "48"}, {113, "112"}};
    for (const auto& c : cases) {
        const int32_t item = NearestBitrateItem(items, c.Kbps);
        // Checked before use, because -1, the answer for an empty list, would turn into a huge
        // subscript when cast to size_t.
        ASSERT_GE(item, 0) << c.Kbps;
        EXPECT_EQ(items[static_cast<size_t>(item)], c.Item) << c.Kbps;
    }
    EXPECT_EQ(NearestBitrateItem({}, 128), -1);
    // An item that is not a number counts as 128.
    EXPECT_EQ(NearestBitrateItem({"abc", "64"}, 128), 0);
    // Trailing letters also spoil a number, so "12x" counts as 128, which is 8 away from 120
    // against 56 for "64".
    EXPECT_EQ(NearestBitrateItem({"64", "12x"}, 120), 1);
}

TEST(BitrateList, TheSelectedRateIs128WithoutASelectionOrANumber)
{
    const std::vector<std::string> items = {"96", "abc", "", "320"};
    // Two ways lead to 128: an index outside 0 to 3, and an index inside it whose text is no
    // number, here 1 for "abc" and 2 for the empty item.
    const struct {
        int32_t Selected;
        int32_t Kbps;
    } cases[] = {{0, 96}, {1, 128}, {2, 128}, {3, 320}, {-1, 128}, {4, 128}, {100, 128}};
    for (const auto& c : cases)
        EXPECT_EQ(SelectedBitrate(items, c.Selected), c.Kbps) << c.Selected;
    // Parsing is strict: a sign, a blank on either side or a hex prefix spoils the whole text, and
    // 9999999999 does not fit an int32_t. Unlike the retention text below, nothing is trimmed.
    for (const char* text : {"+5", " 96", "96 ", "0x60", "9999999999"})
        EXPECT_EQ(BitrateOfItem(text), kFallbackBitrateKbps) << text;
}

TEST(RetentionText, OnlyAWholeNumberAboveZeroCounts)
{
    // Zero is the answer for a text that gives no usable count: empty, blank, negative,
    // fractional, with trailing letters or too large for int32_t. Blanks and tabs around a number
    // are dropped first, so " 7 " gives 7.
    const struct {
        const char* Text;
        int32_t Days;
    } cases[] = {{"30", 30},   {" 7 ", 7}, {"3650", 3650}, {"", 0},     {"   ", 0}, {"abc", 0},
                 {"0", 0},     {"-5", 0},  {"1.5", 0},     {"12abc", 0}, {"99999999999", 0}, {"\t365\t", 365}};
    for (const auto& c : cases)
        EXPECT_EQ(RetentionDaysOfText(c.Text), c.Days) << '"' << c.Text << '"';
}

TEST(LabelContrast, LuminanceAndTheTwoThresholds)
{
    EXPECT_EQ(ColorLuminance(QColor(0, 0, 0)), 0);
    EXPECT_EQ(ColorLuminance(QColor(255, 255, 255)), 255);
    EXPECT_EQ(ColorLuminance(QColor(255, 0, 0)), 76);
    // The weights are in thousandths and the division cuts off instead of rounding: 255 * 587 =
    // 149685 gives 149, not 150.
    EXPECT_EQ(ColorLuminance(QColor(0, 255, 0)), 149);
    EXPECT_EQ(ColorLuminance(QColor(0, 0, 255)), 29);
    EXPECT_EQ(ColorLuminance(QColor(100, 150, 200)), 140); // 29900+88050+22800 = 140750

    // A grey's luminance is its level, so the boundaries are easy to place.
    const struct {
        // Below 110 the text turns near white, from 110 to 139 it turns light slate, and from 140
        // up it stays. Both replacements reach 140 themselves (luminance 230, and 160 for 148,
        // 163, 184), so applying the rule a second time changes nothing more.
        int Grey;
        QColor After;
    } cases[] = {{0, QColor(230, 230, 230)},   {109, QColor(230, 230, 230)}, {110, QColor(148, 163, 184)},
                 {139, QColor(148, 163, 184)}, {140, QColor(140, 140, 140)}, {200, QColor(200, 200, 200)}};
    QWidget root;
    std::vector<QLabel*> labels;
    for (const auto& c : cases) {
        // Being children of root lets ApplyLabelContrast reach the labels from there, and root
        // deletes them when the test ends.
        auto* l = new QLabel(QStringLiteral("x"), &root);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(c.Grey, c.Grey, c.Grey));
        l->setPalette(p);
        labels.push_back(l);
    }
    ApplyLabelContrast(&root);
    for (size_t i = 0; i < labels.size(); ++i)
        EXPECT_EQ(labels[i]->palette().color(QPalette::WindowText), cases[i].After) << cases[i].Grey;
}

TEST(ProgramIcon, EverySizeFromTheProgramFolderCrispAt16Pixels)
{
    // ZOR_TEST_APPDIR has to be a string literal, since the paths below are formed by joining it
    // to other literals at compile time.
    const QIcon icon = ZORProgramIcon(ZOR_TEST_APPDIR);
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int n : {16, 24, 32, 48, 64, 128, 256})
        EXPECT_TRUE(sizes.contains(QSize(n, n))) << n;
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(ZOR_TEST_APPDIR "/icons/hicolor/scalable/apps/zorvigil.svg")));
    // The smallest picture: the microphone's edges fall on whole pixels in the tray's green.
    const QImage small(QStringLiteral(ZOR_TEST_APPDIR "/icons/hicolor/16x16/apps/zorvigil.png"));
    ASSERT_EQ(small.size(), QSize(16, 16));
    const struct {
        int X, Y;
        // qRgb sets alpha to 255, so each comparison also demands an opaque pixel; a blended edge
        // pixel would fail.
        QRgb Colour;
    } pixels[] = {{3, 8, qRgb(0x16, 0xA3, 0x4A)}, {5, 8, qRgb(0x16, 0xA3, 0x4A)}, {4, 8, qRgb(255, 255, 255)},
                  {8, 5, qRgb(255, 255, 255)},    {8, 10, qRgb(255, 255, 255)}, {8, 13, qRgb(255, 255, 255)},
                  {8, 9, qRgb(0x16, 0xA3, 0x4A)}};
    for (const auto& p : pixels)
        EXPECT_EQ(small.pixel(p.X, p.Y), p.Colour) << p.X << "," << p.Y;
    EXPECT_EQ(qAlpha(small.pixel(0, 0)), 0) << "transparent outside the disc";
}

TEST_F(Window, EveryControlWithItsTextHintAndState)
{
    // Both paths lead nowhere and InitializeController is not called, so the states checked below
    // are those the constructor alone leaves.
    TfrmZORVigilMain w("/nonexistent", "/nonexistent/ZORVigil", Router);
    EXPECT_EQ(w.objectName(), QStringLiteral("TfrmZORVigilMain"));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("ZOR Ravelo 1.0.2"));
    // Equal minimum and maximum sizes are what keeps the window from being resized.
    EXPECT_EQ(w.minimumSize(), QSize(767, 549));
    EXPECT_EQ(w.maximumSize(), QSize(767, 549));
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    EXPECT_LT(ColorLuminance(QApplication::palette().color(QPalette::Window)), 60) << "dark look";
    EXPECT_FALSE(w.isVisible()) << "shown by InitializeController, not before";
    // A second window that lives only for this statement, this time on the folder that holds the
    // icons.
    EXPECT_FALSE(TfrmZORVigilMain(ZOR_TEST_APPDIR, ZOR_TEST_APPDIR "/ZORVigil", Router).windowIcon().isNull());

    const struct {
        const char* Name;
        const char* Text;
        const char* Hint;
        bool Enabled;
    } buttons[] = {
        {"BtnStart", "Iniciar", "Iniciar gravação de censura", true},
        {"BtnStop", "Parar", "Parar a gravação de censura", false},
        {"BtnExtract", "Extrair trecho...", "Grava em um arquivo o que um gravador gravou entre dois horários", true},
        {"BtnOpenRec1", "Abrir pasta", "Abrir pasta do Rec1 se estiver configurada", true},
        {"BtnOpenRec2", "Abrir pasta", "Abrir pasta do Rec2 se estiver configurada", true},
        {"BtnOpenRec3", "Abrir pasta", "Abrir pasta do Rec3 se estiver configurada", true},
        {"BtnTestAudio", "Testar áudio", "Testar entrada de áudio selecionada", true},
        {"BtnSaveConfig", "Salvar", "Salva as configurações realizadas", true},
        {"BtnCheckUpdates", "Verificar atualizações", "Verifica se existem novas versões no ZOR Ravelo", true},
        {"BtnSaveConfigSystem", "Salvar", "Salva as configurações do sistema", true},
    };
    // The tables hold UTF-8 bytes, so captions with accents need fromUtf8; read as Latin-1, each
    // accented letter would become two characters.
    for (const auto& b : buttons) {
        auto* button = Find<QPushButton>(&w, b.Name);
        ASSERT_NE(button, nullptr) << b.Name;
        EXPECT_EQ(button->text(), QString::fromUtf8(b.Text)) << b.Name;
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(b.Hint)) << b.Name;
        EXPECT_EQ(button->isEnabled(), b.Enabled) << b.Name;
    }
    // The tag is the recorder's index counted from 0, while the control names count from 1.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(w.Controls().Rec[static_cast<size_t>(i)].OpenFolder->property("tag").toInt(), i);

    const struct {
        const char* Name;
        const char* Text;
        // ChkRec1Enabled is checked and disabled at once: the user cannot switch REC 1 off, and
        // ReadingTheControls expects the same of the configuration read back.
        bool Checked, Enabled;
    } checks[] = {
        {"ChkRec1Enabled", "Obrigatório", true, false},
        {"ChkRec2Enabled", "Ativar", false, true},
        {"ChkRec3Enabled", "Ativar", false, true},
        {"ChkDetEnabled", "Ativar detector", false, true},
        {"ChkAutoStartRec", "Iniciar gravações automaticamente ao abrir o software", false, true},
        {"ChkStartWindows", "Iniciar com a sessão", false, true},
        {"ChkStartMinimized", "Iniciar minimizado na bandeja do sistema", false, true},
    };
    for (const auto& c : checks) {
        auto* box = Find<QCheckBox>(&w, c.Name);
        ASSERT_NE(box, nullptr) << c.Name;
        EXPECT_EQ(box->text(), QString::fromUtf8(c.Text)) << c.Name;
        EXPECT_EQ(box->isChecked(), c.Checked) << c.Name;
        EXPECT_EQ(box->isEnabled(), c.Enabled) << c.Name;
    }

    const struct {
        const char* Name;
        // The threshold's floor of -96 is the figure the level labels show at rest, -96.0 dBFS.
        // The tolerance is in seconds, so its maximum of 86400 is a full day.
        int Min, Max;
    } spins[] = {
        {"SpnSplit1", 1, 60},        {"SpnSplit2", 1, 60},          {"SpnSplit3", 1, 60},
        {"SpnRetention1", 0, 3650},  {"SpnRetention2", 0, 3650},    {"SpnRetention3", 0, 3650},
        {"SpnDetThreshold", -96, 0}, {"SpnDetTolerance", 1, 86400},
    };
    for (const auto& s : spins) {
        auto* spin = Find<QSpinBox>(&w, s.Name);
        ASSERT_NE(spin, nullptr) << s.Name;
        EXPECT_EQ(spin->minimum(), s.Min) << s.Name;
        EXPECT_EQ(spin->maximum(), s.Max) << s.Name;
    }
    // Find's result is used without a check here because the loop above has already asserted that
    // these three exist.
    for (const char* name : {"SpnRetention1", "SpnRetention2", "SpnRetention3"})
        EXPECT_EQ(Find<QSpinBox>(&w, name)->toolTip(),
                  QString::fromUtf8("Quantidade de dias para manter as gravações desta pasta (mínimo 1 dia)."));

    for (const char* name : {"BarLeftMain", "BarRightMain", "BarLeftTest", "BarRightTest"}) {
        auto* bar = Find<TZORLevelMeter>(&w, name);
        ASSERT_NE(bar, nullptr) << name;
        EXPECT_EQ(bar->value(), 0) << name;
        // It paints itself whole, so nothing behind it is painted when it moves.
        EXPECT_TRUE(bar->testAttribute(Qt::WA_OpaquePaintEvent)) << name;
    }
    // The lines of the Principal page that say what matters, empty until there is something.
    for (const char* name : {"LblAlert", "LblDevice", "LblRec1Note", "LblRec1LastFile", "LblRec1Disk", "LblRec2Note",
                             "LblRec2LastFile", "LblRec2Disk", "LblRec3Note", "LblRec3LastFile", "LblRec3Disk"}) {
        auto* line = Find<QLabel>(&w, name);
        ASSERT_NE(line, nullptr) << name;
        // LblDevice may hold a text from the start; the other lines must be empty. The height is
        // asked of the empty lines too, so that each has its room before it has anything to say.
        EXPECT_TRUE(line->text().isEmpty() || QLatin1String(name) == QLatin1String("LblDevice")) << name;
        EXPECT_GT(line->height(), 0) << name;
    }
    EXPECT_TRUE(Find<QLabel>(&w, "LblRec2Note")->wordWrap()) << "a reason may take lines";
    for (const char* name : {"LblDbLeftMain", "LblDbRightMain", "LblDbLeftTest", "LblDbRightTest"}) {
        auto* figure = Find<QLabel>(&w, name);
        ASSERT_NE(figure, nullptr) << name;
        EXPECT_EQ(figure->minimumSize(), figure->maximumSize()) << name << ": a fixed size lays nothing out";
        EXPECT_TRUE(figure->autoFillBackground()) << name << ": opaque";
    }
    for (const char* name : {"CmbDevice", "CmbInput", "CmbBitrate1", "CmbBitrate2", "CmbBitrate3"}) {
        auto* combo = Find<QComboBox>(&w, name);
        ASSERT_NE(combo, nullptr) << name;
        EXPECT_FALSE(combo->isEditable()) << name << " takes only items of its list";
    }
    for (const char* name : {"CmbBitrate1", "CmbBitrate2", "CmbBitrate3"}) {
        auto* combo = Find<QComboBox>(&w, name);
        ASSERT_EQ(combo->count(), 14);
        EXPECT_EQ(combo->itemText(0), QStringLiteral("32"));
        EXPECT_EQ(combo->itemText(13), QStringLiteral("320"));
    }
    for (const char* name : {"EdtFolder1", "EdtFolder2", "EdtFolder3"}) {
        auto* edit = Find<QLineEdit>(&w, name);
        ASSERT_NE(edit, nullptr) << name;
        EXPECT_EQ(edit->actions().size(), 1) << name << " has its folder button";
    }

    const struct {
        const char* Name;
        const char* Text;
    } labels[] = {{"LblDbLeftMain", "-96.0 dBFS"}, {"LblDbRightMain", "-96.0 dBFS"},
                  {"LblDbLeftTest", "-96.0 dBFS"}, {"LblDbRightTest", "-96.0 dBFS"},
                  {"LblTestState", "Teste inativo"}};
    for (const auto& l : labels) {
        auto* label = Find<QLabel>(&w, l.Name);
        ASSERT_NE(label, nullptr) << l.Name;
        EXPECT_EQ(label->text(), QString::fromUtf8(l.Text)) << l.Name;
    }
    for (int i = 1; i <= 3; ++i) {
        const std::string n = std::to_string(i);
        // The joined name is a temporary that lasts until the end of the full expression, which is
        // long enough for the search.
        auto* status = Find<QLabel>(&w, ("LblRec" + n + "Status").c_str());
        auto* counter = Find<QLabel>(&w, ("LblRec" + n + "Counter").c_str());
        ASSERT_NE(status, nullptr);
        ASSERT_NE(counter, nullptr);
        ASSERT_NE(Find<QLabel>(&w, ("LblRec" + n + "Meta").c_str()), nullptr);
        EXPECT_TRUE(status->font().bold());
        EXPECT_TRUE(counter->font().bold());
        // QFontInfo describes the font actually matched on the system, so a requested family
        // replaced by a proportional one fails here.
        EXPECT_TRUE(QFontInfo(counter->font()).fixedPitch()) << "counter in the monospace font";
        EXPECT_GT(counter->font().pointSize(), w.font().pointSize());
        // The grey counter went through the contrast rule.
        EXPECT_EQ(counter->palette().color(QPalette::WindowText), QColor(148, 163, 184));
    }
    const QStringList groups = {"REC 1", "REC 2", "REC 3", "Medidor de Entrada de Áudio (Estéreo L / R)",
                                "Loudness do REC 1 (EBU R 128)",
                                "Dispositivo de Áudio", "Detector de Baixo Nível de Áudio", "Inicialização e Sistema"};
    QStringList titles;
    // Titles are collected first and searched afterwards, so their order does not matter and
    // further groups are allowed.
    for (QGroupBox* g : w.findChildren<QGroupBox*>())
        titles << g->title();
    for (const QString& g : groups)
        EXPECT_TRUE(titles.contains(g)) << g.toStdString();

    auto* pages = Find<QTabWidget>(&w, "PageControl");
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->count(), 3);
    const char* pageNames[] = {"TabPrincipal", "TabConfig", "TabSistema"};
    const char* pageTexts[] = {"Principal", "Áudio", "Sistema"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pages->widget(i)->objectName(), QLatin1String(pageNames[i]));
        EXPECT_EQ(pages->tabText(i), QString::fromUtf8(pageTexts[i]));
    }
    EXPECT_EQ(pages->currentIndex(), 0);

    auto* timer = w.findChild<QTimer*>(QStringLiteral("TmrRefresh"));
    ASSERT_NE(timer, nullptr);
    // In milliseconds: ten ticks a second when it runs. Before the controller is initialised it
    // must be idle.
    EXPECT_EQ(timer->interval(), 100);
    EXPECT_FALSE(timer->isActive());
}

TEST_F(Window, ConfigurationShownAndReadBackUnchanged)
{
    TfrmZORVigilMain w("/nonexistent", "/nonexistent/ZORVigil", Router);
    const TZORMainControls& c = w.Controls();
    TZORAppConfig config = DefaultAppConfig("/srv/zor");
    // The settings the window has no control for (archive, metrics) come back untouched.
    config.Slots[0] = {true, 5, 128, "/srv/zor/a", 7, "arquivo:emissora/a"};
    // Zero days is a value REC 2 must carry there and back. REC 1 has 7 above because a 0 there is
    // shown as 30 and would not come back unchanged.
    config.Slots[1] = {true, 15, 64, "/srv/zor/b", 0, ""};
    config.Slots[2] = {false, 60, 320, "/srv/zor/c", 365, "/mnt/c"};
    config.MetricsPort = 9101;
    config.MetricsAddress = "0.0.0.0";
    config.RcloneConfigPath = "/etc/rclone.conf";
    // Values the file and the detector accept beyond the controls' former ranges.
    config.DetectorEnabled = true;
    config.DetectorThresholdDbfs = -95;
    config.DetectorToleranceSeconds = 7200;
    config.AutoStartRecording = true;
    config.StartWithWindows = false;
    config.StartMinimizedToTray = true;
    config.AudioDeviceName = "Placa";
    config.AudioDeviceFallbackIndex = 4;
    config.AudioInputName = "Linha";
    config.AudioInputFallbackIndex = 2;
    ShowConfigInControls(c, config);

    EXPECT_EQ(c.SpnDetThreshold->value(), -95);
    EXPECT_EQ(c.SpnDetTolerance->value(), 7200);
    EXPECT_EQ(c.RecCfg[1].Bitrate->currentText(), QStringLiteral("64"));
    EXPECT_EQ(c.RecCfg[0].Folder->toolTip(), QStringLiteral("/srv/zor/a"));
    EXPECT_EQ(c.Rec[0].Meta->text(), QString::fromUtf8("128 kbps  •  5 min"));
    // The 5 minutes per file of this slot give the 05:00 after the slash; nothing is recorded yet,
    // so the first part is zero.
    EXPECT_EQ(c.Rec[0].Counter->text(), QStringLiteral("00:00 / 05:00"));
    const struct {
        const char* Text;
        // The status follows the slot's switch: slots 0 and 1 are enabled and wait in amber, slot
        // 2 is off and shows the slate grey.
        QColor Color;
    } status[] = {{"Aguardando", QColor(251, 191, 36)}, {"Aguardando", QColor(251, 191, 36)},
                  {"Desativado", QColor(148, 163, 184)}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(c.Rec[i].Status->text(), QLatin1String(status[i].Text)) << i;
        EXPECT_EQ(c.Rec[i].Status->palette().color(QPalette::WindowText), status[i].Color) << i;
    }

    // No list selection: the audio names and indexes stay as they were.
    const TZORAppConfig read = ReadConfigFromControls(c, config, {}, {}, "/srv/zor");
    // Comparing whole configurations catches a setting lost on either way: those with a control
    // went to the widgets and back, the rest were taken from the config passed in. The three
    // folders are absolute, so the program folder does not alter them.
    EXPECT_EQ(read, config);
}

TEST_F(Window, ReadingTheControls)
{
    TfrmZORVigilMain w("/nonexistent", "/nonexistent/ZORVigil", Router);
    const TZORMainControls& c = w.Controls();
    TZORAppConfig config = DefaultAppConfig("/srv/zor");
    config.Slots[0].RetentionDays = 0; // REC 1 shows 30 days then
    config.Slots[1].BitrateKbps = 100; // not in the list: the closest item
    config.Slots[1].Enabled = true;
    ShowConfigInControls(c, config);
    EXPECT_EQ(c.RecCfg[0].Retention->value(), 30);
    EXPECT_EQ(c.RecCfg[1].Bitrate->currentText(), QStringLiteral("96"));

    // The lists: names from the list, indexes from the model behind it.
    const TZORAudioList devices{{"Mesa", "Placa USB"}, {3, 7}, 1};
    const TZORAudioList inputs{{"Linha"}, {5}, 0};
    // Rows of the combo and of the model must line up, as the selected row is used to look into
    // the model: row 1 is "Placa USB" with index 7, so the read gives 7 and not 1.
    for (const std::string& n : devices.Names)
        c.CmbDevice->addItem(QString::fromStdString(n));
    c.CmbDevice->setCurrentIndex(1);
    c.CmbInput->addItem(QStringLiteral("Linha"));
    c.CmbInput->setCurrentIndex(0);
    c.RecCfg[2].Folder->setText(QStringLiteral("  /srv/zor/trim  "));
    // A relative folder is trimmed and then placed under the program folder given to the read,
    // which makes /opt/ZORVigil/Gravacoes/Extra. The absolute one above is only trimmed.
    c.RecCfg[1].Folder->setText(QStringLiteral(" Gravacoes/Extra ")); // inside the program folder
    // The spin box's inner editor is reached directly because setValue cannot leave the field
    // empty as a user can. An empty field must read as 0 days.
    auto* retention3 = c.RecCfg[2].Retention->findChild<QLineEdit*>();
    ASSERT_NE(retention3, nullptr);
    retention3->setText(QString()); // an emptied field

    TZORAppConfig read = ReadConfigFromControls(c, config, devices, inputs, "/opt/ZORVigil");
    EXPECT_EQ(read.AudioDeviceName, "Placa USB");
    EXPECT_EQ(read.AudioDeviceFallbackIndex, 7);
    EXPECT_EQ(read.AudioInputName, "Linha");
    EXPECT_EQ(read.AudioInputFallbackIndex, 5);
    EXPECT_EQ(read.Slots[1].BitrateKbps, 96);
    EXPECT_EQ(read.Slots[0].RetentionDays, 30);
    EXPECT_EQ(read.Slots[2].RetentionDays, 0);
    EXPECT_EQ(read.Slots[2].OutputFolder, "/srv/zor/trim");
    EXPECT_EQ(read.Slots[1].OutputFolder, "/opt/ZORVigil/Gravacoes/Extra");
    EXPECT_TRUE(read.Slots[0].Enabled) << "REC 1 is always on";

    // A selection outside the model keeps the current names.
    read =
        ReadConfigFromControls(c, config, TZORAudioList{{"Mesa"}, {3}, 0}, TZORAudioList{}, "/opt/ZORVigil");
    // The device combo still stands on row 1 while this model has only row 0, and the input's
    // model is empty. The earlier read returned a new configuration and left config alone, so its
    // names are the ones to expect.
    EXPECT_EQ(read.AudioDeviceName, config.AudioDeviceName);
    EXPECT_EQ(read.AudioInputName, config.AudioInputName);
}

TEST(AppDialogs, MessageBoxesCaptionIconsButtonsAndResults)
{
    QWidget owner;
    TZORAppDialogs dialogs(&owner);
    const struct {
        TZORMsgKind Kind;
        unsigned Buttons;
        const char* Click; // null: dismissed
        int Result;
        QMessageBox::Icon Icon;
    } cases[] = {
        {TZORMsgKind::Warning, ZOR_MB_OK, "OK", ZOR_MR_OK, QMessageBox::Warning},
        {TZORMsgKind::Error, ZOR_MB_OK, "OK", ZOR_MR_OK, QMessageBox::Critical},
        {TZORMsgKind::Information, ZOR_MB_OK, "OK", ZOR_MR_OK, QMessageBox::Information},
        {TZORMsgKind::Confirmation, ZOR_MB_YESNO, "Yes", ZOR_MR_YES, QMessageBox::Question},
        {TZORMsgKind::Confirmation, ZOR_MB_YESNO, "No", ZOR_MR_NO, QMessageBox::Question},
        {TZORMsgKind::None, ZOR_MB_YES, "OK", ZOR_MR_OK, QMessageBox::NoIcon}, // Yes alone: OK box
        {TZORMsgKind::Confirmation, ZOR_MB_YESNO, nullptr, ZOR_MR_OTHER, QMessageBox::Question},
        {TZORMsgKind::Warning, ZOR_MB_OK, nullptr, ZOR_MR_OTHER, QMessageBox::Warning},
    };
    for (const auto& c : cases) {
        QString seenTitle, seenText;
        QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
        int buttonCount = 0;
        QWidget* seenParent = nullptr;
        // Armed before ShowAppMessage, which does not return until the box is closed; by then the
        // handler has filled the seen variables for the checks after the call.
        OnModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            seenTitle = box->windowTitle();
            seenText = box->text();
            seenIcon = box->icon();
            seenParent = box->parentWidget();
            buttonCount = static_cast<int>(box->buttons().size());
            // Buttons are picked by their standard role, so the click works whatever language the
            // captions are in. Comparing with a std::string compares characters, not pointers.
            if (c.Click)
                box->button(c.Click == std::string("OK")    ? QMessageBox::Ok
                            : c.Click == std::string("Yes") ? QMessageBox::Yes
                                                            : QMessageBox::No)
                    ->click();
            else
                dialogs.DismissAll();
        });
        const int result = dialogs.ShowAppMessage("Linha 1\r\nLinha 2", c.Kind, c.Buttons);
        // Click is null in the dismissed cases; GoogleTest prints a null pointer as (null) in the
        // message.
        EXPECT_EQ(result, c.Result) << c.Click;
        EXPECT_EQ(seenTitle, QStringLiteral("ZOR Ravelo"));
        EXPECT_EQ(seenText, QStringLiteral("Linha 1\nLinha 2"));
        EXPECT_EQ(seenIcon, c.Icon);
        EXPECT_EQ(seenParent, &owner);
        // Two buttons appear only for the yes-and-no set; ZOR_MB_YES alone counts as one, the OK
        // button.
        EXPECT_EQ(buttonCount, c.Buttons == ZOR_MB_YESNO ? 2 : 1);
    }
}

TEST(AppDialogs, QtsOwnButtonsInPortuguese)
{
    ASSERT_TRUE(ZORLoadQtTranslations(*qApp)) << "qt6-translations-l10n is installed by install-deps.sh";
    QWidget owner;
    TZORAppDialogs dialogs(&owner);
    QString yes, no;
    OnModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        // Both captions are copied before the click below, which closes the box.
        yes = box->button(QMessageBox::Yes)->text().remove(QLatin1Char('&'));
        no = box->button(QMessageBox::No)->text().remove(QLatin1Char('&'));
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(dialogs.ShowAppMessage("Pergunta", TZORMsgKind::Confirmation, ZOR_MB_YESNO), ZOR_MR_NO);
    EXPECT_EQ(yes, QStringLiteral("Sim"));
    EXPECT_EQ(no, QString::fromUtf8("Não"));
    // The same application object serves the tests that follow, so the Portuguese translators must
    // not stay installed. findChildren returns a list of its own, so deleting the objects does not
    // disturb the loop.
    for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

TEST(AppDialogs, CloseConfirmation)
{
    QWidget owner;
    TZORAppDialogs dialogs(&owner);
    const struct {
        const char* Action; // a button's text, "escape" or "dismiss"
        // One of the four endings means yes, the finish button; cancelling, Escape and a dismissal
        // from code all count as a no.
        bool Result;
    } cases[] = {{"Finalizar gravações e sair", true}, {"Cancelar", false}, {"escape", false}, {"dismiss", false}};
    for (const auto& c : cases) {
        OnModal([&](QWidget* modal) {
            EXPECT_EQ(modal->windowTitle(), QStringLiteral("ZOR Ravelo"));
            EXPECT_EQ(modal->size(), QSize(460, 125));
            EXPECT_EQ(modal->parentWidget(), &owner);
            auto* label = modal->findChild<QLabel*>();
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), QString::fromUtf8(
                                         "Existem gravações em andamento. Deseja finalizar as gravações e sair do programa?"));
            EXPECT_TRUE(label->wordWrap());
            EXPECT_EQ(label->geometry(), QRect(20, 20, 420, 42));
            EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(230, 230, 230));
            auto* finish = qobject_cast<QPushButton*>(ButtonText(modal, QString::fromUtf8("Finalizar gravações e sair")));
            auto* cancel = qobject_cast<QPushButton*>(ButtonText(modal, QStringLiteral("Cancelar")));
            ASSERT_NE(finish, nullptr);
            ASSERT_NE(cancel, nullptr);
            // The numbers fit together across the width of 460: 130 + 195 = 325, a gap of 10, then
            // 335 + 105 = 440, which leaves 20 at the right, the same margin the label has.
            EXPECT_EQ(finish->geometry(), QRect(130, 78, 195, 30));
            EXPECT_EQ(cancel->geometry(), QRect(335, 78, 105, 30));
            // With Cancel as the default, a stray Enter does not end the recordings.
            EXPECT_TRUE(cancel->isDefault());
            EXPECT_FALSE(finish->isDefault());
            const std::string action = c.Action;
            if (action == "escape")
                static_cast<QDialog*>(modal)->reject(); // what Escape and the title bar do
            else if (action == "dismiss")
                dialogs.DismissAll();
            else
                ButtonText(modal, QString::fromUtf8(c.Action))->click();
        });
        EXPECT_EQ(dialogs.ConfirmCloseWhileRecording(), c.Result) << c.Action;
    }
}

TEST(AppDialogs, DismissAllClosesNestedBoxesInnermostFirst)
{
    QWidget owner;
    TZORAppDialogs dialogs(&owner);
    int inner = -1;
    // The outer box opens a second one from its loop (as a posted event would); the
    // session end then closes both.
    OnModal([&](QWidget* outerBox) {
        // The outer box is passed as NotThis because it is still the active modal when this poller
        // starts; without that, DismissAll could run before the inner box exists.
        OnModal([&](QWidget*) { dialogs.DismissAll(); }, outerBox);
        // Blocks until the inner poller has dismissed the boxes. Only then does this handler
        // return to the outer box's loop, so inner is set before ConfirmCloseWhileRecording
        // returns.
        inner = dialogs.ShowAppMessage("inner", TZORMsgKind::Warning, ZOR_MB_OK);
    });
    const bool outer = dialogs.ConfirmCloseWhileRecording();
    EXPECT_FALSE(outer);
    EXPECT_EQ(inner, ZOR_MR_OTHER);
    // A box left open here would be taken for the expected one by the OnModal of a later test.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(Window, ExtractOpensOneDialogBesideTheWindowWithTheLastFifteenMinutes)
{
    TfrmZORVigilMain w("/nonexistent", "/nonexistent/ZORVigil", Router);
    auto* button = Find<QPushButton>(&w, "BtnExtract");
    ASSERT_NE(button, nullptr);
    // The dialog is not modal, so the click returns at once and no OnModal is needed.
    button->click();
    TZORExtractDialog* dialog = w.ExtractDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal()) << "the window stays usable (and records) beside it";
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Extrair trecho"));
    ASSERT_GE(dialog->CmbRecorder->count(), 1);
    EXPECT_TRUE(dialog->CmbRecorder->itemText(0).startsWith(QStringLiteral("REC 1 - ")));
    // Counted from the start field to the end field, so swapped times would give -900 instead of
    // 900.
    EXPECT_EQ(dialog->EdtFrom->dateTime().secsTo(dialog->EdtTo->dateTime()), 15 * 60);
    EXPECT_TRUE(dialog->EdtFile->text().endsWith(QStringLiteral(".mp3")));
    button->click();
    EXPECT_EQ(w.ExtractDialog(), dialog) << "a second click brings the same dialog forward";
}
