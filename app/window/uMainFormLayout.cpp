// Builds the controls of the main window: three pages ("Principal", "Áudio", "Sistema")
// with every control named as the rest of the window refers to it. Only construction and
// initial texts, ranges and states live here; behaviour is wired by the window.
#include "uMainControls.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "uDarkLook.h"
#include "uLevelMeter.h"
#include "uLoudnessPanel.h"
#include "uMainFormConfig.h"
#include "uStatusDisplay.h"
#include "uTabPage.h"
#include "uZORContracts.h"

namespace {

// The interval is set in BuildMainControls, but the timer is not started there. Once running it
// fires ten times a second.
constexpr int kRefreshIntervalMs = 100;
constexpr int kCounterPoints = 20;
constexpr int kStatusPoints = 11;
constexpr QSize kMainButtonSize(130, 34);
const QColor kCounterGrey(128, 128, 128); // brightened by the window's label contrast rule

// Returns the pointer with its own type, so a control can be created, named and stored in one
// expression. Names are read as Latin-1, while visible texts go through fromUtf8, so accented text
// belongs in a caption and not in a name.
template <class T>
T* Named(T* Widget, const char* Name)
{
    Widget->setObjectName(QLatin1String(Name));
    return Widget;
}

// Index counts from 0 and the result from 1: Numbered("LblRec", 0, "Status") gives
// "LblRec1Status". Callers pass the raw loop index; adding 1 beforehand would shift every name and
// title.
QString Numbered(const char* Prefix, int Index, const char* Suffix = "")
{
    return QString::fromUtf8(Prefix) + QString::number(Index + 1) + QString::fromUtf8(Suffix);
}

QPushButton* Button(QWidget* Parent, const char* Name, const char* Text, const char* Hint)
{
    auto* b = Named(new QPushButton(QString::fromUtf8(Text), Parent), Name);
    b->setToolTip(QString::fromUtf8(Hint));
    return b;
}

TZORLevelMeter* LevelBar(QWidget* Parent, const char* Name)
{
    return Named(new TZORLevelMeter(Parent), Name);
}

// The figure shows the idle text from the start, so the meter row is complete before any level has
// been measured.
QLabel* LevelFigure(QWidget* Parent, const char* Name)
{
    return Named(NewMeterFigure(QString::fromUtf8(ZOR_DBFS_IDLE_TEXT), Parent), Name);
}

// The retention field: a spin edit that a user may leave empty. Qt puts the value it held
// back into an emptied spin edit when the focus leaves it (a click on "Salvar" first takes the
// focus) or Enter is pressed, so an emptied field would be saved as the old value; here it
// stays empty, which the save reads as no value.
class TZORRetentionSpin : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    void focusOutEvent(QFocusEvent* Event) override
    {
        // Emptiness has to be read before the base handler runs, because that handler puts the old
        // number back and the field would no longer look empty afterwards.
        const bool emptied = Emptied();
        QSpinBox::focusOutEvent(Event);
        KeepEmpty(emptied);
    }
    void keyPressEvent(QKeyEvent* Event) override
    {
        const bool emptied = Emptied();
        QSpinBox::keyPressEvent(Event);
        // Only the Enter keys may clear the field again. If the field is empty and the user types
        // 5, emptied is true as well, but the base handler has just inserted the digit and
        // clearing would swallow it.
        KeepEmpty(emptied && (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter));
    }

private:
    // Looks at the text of the edit line, since value() still gives a number while the field is
    // empty. A field holding only spaces counts as empty.
    bool Emptied() const { return lineEdit()->text().trimmed().isEmpty(); }
    void KeepEmpty(bool Emptied)
    {
        // Clears the text only. BtnSaveConfigClick therefore takes the retention from text();
        // reading value() there would lose the difference between an empty field and a number.
        if (Emptied)
            lineEdit()->clear();
    }
};

// Made lets a caller hand in a ready subclass instead of a plain spin edit. Parent is not used in
// that case, so the object passed must already have its parent.
QSpinBox* Spin(QWidget* Parent, const QString& Name, int Min, int Max, QSpinBox* Made = nullptr)
{
    auto* spin = Made ? Made : new QSpinBox(Parent);
    spin->setObjectName(Name);
    // A new spin edit holds 0, and setting the range moves that to the nearest limit. Until
    // settings are loaded, a field with a minimum above 0 therefore shows its minimum.
    spin->setRange(Min, Max);
    spin->setAlignment(Qt::AlignRight);
    return spin;
}

QLabel* Text(QWidget* Parent, const char* Text)
{
    return new QLabel(QString::fromUtf8(Text), Parent);
}

// Two bars with their figures and the scale under them, from column Column of Grid on: the
// channel letters, the bars, the figures.
void MeterRows(QGridLayout* Grid, int Row, int Column, QWidget* Parent, TZORLevelMeter* Left, QLabel* LeftFigure,
               TZORLevelMeter* Right, QLabel* RightFigure)
{
    Grid->addWidget(Text(Parent, "L"), Row, Column);
    Grid->addWidget(Left, Row, Column + 1);
    Grid->addWidget(LeftFigure, Row, Column + 2);
    Grid->addWidget(Text(Parent, "R"), Row + 1, Column);
    Grid->addWidget(Right, Row + 1, Column + 1);
    Grid->addWidget(RightFigure, Row + 1, Column + 2);
    // The scale goes into the column of the bars so that both get the same width. The block takes
    // three rows and three columns in total, which callers must leave free in their grid.
    Grid->addWidget(new TZORMeterScale(Parent), Row + 2, Column + 1);
    // Spare width goes to the bars, while the letters and figures keep the width they need.
    Grid->setColumnStretch(Column + 1, 1);
}

// A line of the page that changes while recording: room for Lines lines of text, wrapped when
// Wrap, in the panel's width (the size is fixed once the window is laid out).
QLabel* LiveLine(QWidget* Parent, const QString& Name, int Lines, bool Wrap)
{
    auto* label = new QLabel(Parent);
    label->setObjectName(Name);
    label->setWordWrap(Wrap);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The Ignored policy keeps the text's width out of the layout, so a long path cannot widen the
    // panel or the window; what does not fit is cut off.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The height follows the font: with a line spacing of 15 pixels, four lines take 4 * 15 + 2 =
    // 62. It stays reserved while the label is empty, so the lines below do not jump when text
    // appears.
    label->setFixedHeight(label->fontMetrics().lineSpacing() * Lines + 2);
    return label;
}

// Creates the widgets of one recorder and stores their pointers in W. The group owns the widgets,
// so W must not delete them or be used after the window is gone.
QGroupBox* RecorderPanel(QWidget* Page, int Index, TZORRecWidgets& W)
{
    auto* group = new QGroupBox(Numbered("REC ", Index), Page);
    group->setObjectName(Numbered("GrpRec", Index));
    auto* box = new QVBoxLayout(group);

    // The second argument is true only for the first recorder, the one whose check box
    // RecorderSettings locks in the checked state.
    W.Status = new QLabel(QString::fromUtf8(SlotIdleStatusFor(Index, Index == 0).Text), group);
    W.Status->setObjectName(Numbered("LblRec", Index, "Status"));
    QFont bold = W.Status->font();
    bold.setBold(true);
    bold.setPointSize(kStatusPoints);
    W.Status->setFont(bold);

    // This placeholder also decides the label's size, which is measured from it once the large
    // font is set. A text wider than this one would be cut off.
    W.Counter = new QLabel(QStringLiteral("00:00 / 00:00"), group);
    W.Counter->setObjectName(Numbered("LblRec", Index, "Counter"));
    W.Counter->setFont(ZORMonospaceFont(kCounterPoints));
    // Its text changes every second: a fixed size keeps that from laying out the page again,
    // which would repaint the whole window (the tab widget repaints itself on every layout).
    W.Counter->setFixedSize(W.Counter->sizeHint());
    QPalette grey = W.Counter->palette();
    grey.setColor(QPalette::WindowText, kCounterGrey);
    W.Counter->setPalette(grey);

    W.Meta = new QLabel(group);
    W.Meta->setObjectName(Numbered("LblRec", Index, "Meta"));

    W.Disk = LiveLine(group, Numbered("LblRec", Index, "Disk"), 1, false);
    W.LastFile = LiveLine(group, Numbered("LblRec", Index, "LastFile"), 2, false);
    W.Note = LiveLine(group, Numbered("LblRec", Index, "Note"), 4, true);

    W.OpenFolder = new QPushButton(QStringLiteral("Abrir pasta"), group);
    W.OpenFolder->setObjectName(Numbered("BtnOpenRec", Index));
    W.OpenFolder->setToolTip(Numbered("Abrir pasta do Rec", Index, " se estiver configurada"));
    // The tag stays zero-based, unlike the number in the name and hint. ConnectSettingsControls
    // reads it back and passes it to BtnOpenFolderClick.
    W.OpenFolder->setProperty("tag", Index);

    box->setSpacing(3);
    box->addWidget(W.Status);
    box->addSpacing(3);
    box->addWidget(W.Counter);
    // The folder button beside the settings line leaves the lines below it the room.
    auto* meta = new QHBoxLayout;
    meta->addWidget(W.Meta, 1);
    meta->addWidget(W.OpenFolder, 0, Qt::AlignRight);
    box->addLayout(meta);
    box->addWidget(W.Disk);
    box->addWidget(W.LastFile);
    box->addWidget(W.Note);
    box->addStretch(1);
    return group;
}

// The page is created without a parent; the tab widget becomes its owner when BuildMainControls
// adds it. The pointers left in C stay valid through that change.
QWidget* PrincipalPage(TZORMainControls& C)
{
    auto* page = Named(new TZORTabPage, "TabPrincipal");
    auto* column = new QVBoxLayout(page);

    auto* recorders = new QHBoxLayout;
    // Each entry of C.Rec has to be filled here, because LiveLabels later goes through the whole
    // array and FreezeLiveLabels uses the pointers without a null check.
    for (int i = 0; i < 3; ++i)
        recorders->addWidget(RecorderPanel(page, i, C.Rec[static_cast<size_t>(i)]));
    // Spare height is shared 3 to 1 between the recorder panels and the meter group.
    column->addLayout(recorders, 3);

    auto* meter = Named(new QGroupBox(QString::fromUtf8("Medidor de Entrada de Áudio (Estéreo L / R)"), page),
                        "GrpMeter");
    auto* grid = new QGridLayout(meter);
    C.BarLeftMain = LevelBar(meter, "BarLeftMain");
    C.BarRightMain = LevelBar(meter, "BarRightMain");
    C.LblDbLeftMain = LevelFigure(meter, "LblDbLeftMain");
    C.LblDbRightMain = LevelFigure(meter, "LblDbRightMain");
    MeterRows(grid, 0, 0, meter, C.BarLeftMain, C.LblDbLeftMain, C.BarRightMain, C.LblDbRightMain);
    C.LblAlert = LiveLine(meter, QStringLiteral("LblAlert"), 1, false);
    QFont alertFont = C.LblAlert->font();
    alertFont.setBold(true);
    C.LblAlert->setFont(alertFont);
    SetLabelColor(C.LblAlert, ZOR_COLOR_AMBER);
    // Replaces the left alignment that LiveLine has set, so the alert ends at the right edge.
    C.LblAlert->setAlignment(Qt::AlignRight | Qt::AlignTop);
    C.LblDevice = LiveLine(meter, QStringLiteral("LblDevice"), 1, false);
    // One line under the scale: the device on the left, the alert (while it stands) on the right.
    auto* notes = new QHBoxLayout;
    // Both labels ignore their text width, so the stretch factors alone share the line: of 500
    // free pixels the device gets 300 and the alert 200, even while the alert is empty.
    notes->addWidget(C.LblDevice, 3);
    notes->addWidget(C.LblAlert, 2);
    // MeterRows has used rows 0 to 2, so the notes go into row 3 across all three columns.
    grid->addLayout(notes, 3, 0, 1, 3);
    column->addWidget(meter, 1);
    C.GrpLoudness = new TZORLoudnessPanel(page);
    column->addWidget(C.GrpLoudness);

    C.BtnStart = Button(page, "BtnStart", "Iniciar", "Iniciar gravação de censura");
    C.BtnStop = Button(page, "BtnStop", "Parar", "Parar a gravação de censura");
    C.BtnStop->setEnabled(false);
    C.BtnExtract = Button(page, "BtnExtract", "Extrair trecho...",
                          "Grava em um arquivo o que um gravador gravou entre dois horários");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(C.BtnExtract);
    buttons->addStretch(1);
    for (QPushButton* b : {C.BtnStart, C.BtnStop}) {
        b->setMinimumSize(kMainButtonSize);
        buttons->addWidget(b);
    }
    column->addLayout(buttons);
    return page;
}

QGroupBox* DeviceGroup(QWidget* Page, TZORMainControls& C)
{
    auto* group = Named(new QGroupBox(QString::fromUtf8("Dispositivo de Áudio"), Page), "GrpDevice");
    auto* grid = new QGridLayout(group);
    C.CmbDevice = Named(new QComboBox(group), "CmbDevice");
    C.CmbInput = Named(new QComboBox(group), "CmbInput");
    C.BtnTestAudio = Button(group, "BtnTestAudio", AudioTestViewFor(false).Caption, "Testar entrada de áudio selecionada");
    C.BarLeftTest = LevelBar(group, "BarLeftTest");
    C.BarRightTest = LevelBar(group, "BarRightTest");
    C.LblDbLeftTest = LevelFigure(group, "LblDbLeftTest");
    C.LblDbRightTest = LevelFigure(group, "LblDbRightTest");
    C.LblTestState = Named(new QLabel(QString::fromUtf8(AudioTestViewFor(false).StateText), group), "LblTestState");

    grid->addWidget(Text(group, "Dispositivo:"), 0, 0);
    grid->addWidget(C.CmbDevice, 0, 1, 1, 4);
    grid->addWidget(Text(group, "Entrada:"), 1, 0);
    grid->addWidget(C.CmbInput, 1, 1, 1, 4);
    // The button spans rows 2 and 3, level with the two bars. MeterRows then takes columns 1 to 3
    // of rows 2 to 4, which leaves column 4 for the state text.
    grid->addWidget(C.BtnTestAudio, 2, 0, 2, 1);
    MeterRows(grid, 2, 1, group, C.BarLeftTest, C.LblDbLeftTest, C.BarRightTest, C.LblDbRightTest);
    grid->addWidget(C.LblTestState, 2, 4, 2, 1);
    // The minimum width keeps the bars from changing length when the state text switches between
    // short texts.
    C.LblTestState->setMinimumWidth(130);
    return group;
}

QGroupBox* RecorderSettings(QWidget* Page, int Index, TZORRecCfgWidgets& W)
{
    auto* group = new QGroupBox(Numbered("REC ", Index), Page);
    group->setObjectName(Numbered("GrpRecCfg", Index));
    auto* grid = new QGridLayout(group);

    W.Enabled = new QCheckBox(Index == 0 ? QString::fromUtf8("Obrigatório") : QStringLiteral("Ativar"), group);
    W.Enabled->setObjectName(Numbered("ChkRec", Index, "Enabled"));
    // The first recorder cannot be switched off by the user: its box is checked and then disabled.
    if (Index == 0) {
        W.Enabled->setChecked(true);
        W.Enabled->setEnabled(false);
    }
    W.Split = Spin(group, Numbered("SpnSplit", Index), ZOR_SPLIT_MINUTES_MIN, ZOR_SPLIT_MINUTES_MAX);
    W.Bitrate = new QComboBox(group);
    W.Bitrate->setObjectName(Numbered("CmbBitrate", Index));
    // The range starts at 0 although the hint names one day, so the field itself does not refuse
    // 0. What was typed goes to SaveSettings as text.
    W.Retention =
        Spin(group, Numbered("SpnRetention", Index), 0, ZOR_RETENTION_DAYS_MAX, new TZORRetentionSpin(group));
    W.Retention->setToolTip(
        QString::fromUtf8("Quantidade de dias para manter as gravações desta pasta (mínimo 1 dia)."));
    W.Folder = new QLineEdit(group);
    W.Folder->setObjectName(Numbered("EdtFolder", Index));
    // ConnectSettingsControls links every action of this field to the folder choice, so any
    // further action added here would open the same dialog.
    QAction* pick = W.Folder->addAction(group->style()->standardIcon(QStyle::SP_DirOpenIcon),
                                        QLineEdit::TrailingPosition);
    pick->setObjectName(Numbered("EdtFolder", Index, "Button"));

    grid->addWidget(W.Enabled, 0, 0, 1, 2);
    grid->addWidget(Text(group, "Tempo da gravação (min)"), 1, 0);
    grid->addWidget(W.Split, 1, 1);
    grid->addWidget(Text(group, "Qualidade em Kbps"), 2, 0);
    grid->addWidget(W.Bitrate, 2, 1);
    grid->addWidget(Text(group, "Manter por (dias):"), 3, 0);
    grid->addWidget(W.Retention, 3, 1);
    grid->addWidget(Text(group, "Pasta:"), 4, 0, 1, 2);
    grid->addWidget(W.Folder, 5, 0, 1, 2);
    // Row 6 holds nothing and takes the spare height, which keeps the fields together at the top.
    grid->setRowStretch(6, 1);
    return group;
}

QWidget* AudioPage(TZORMainControls& C)
{
    auto* page = Named(new TZORTabPage, "TabConfig");
    auto* column = new QVBoxLayout(page);
    column->addWidget(DeviceGroup(page, C));
    auto* recorders = new QHBoxLayout;
    for (int i = 0; i < 3; ++i)
        recorders->addWidget(RecorderSettings(page, i, C.RecCfg[static_cast<size_t>(i)]), 1);
    column->addLayout(recorders, 1);
    C.BtnSaveConfig = Button(page, "BtnSaveConfig", "Salvar", "Salva as configurações realizadas");
    C.BtnSaveConfig->setMinimumSize(kMainButtonSize);
    column->addWidget(C.BtnSaveConfig, 0, Qt::AlignRight);
    return page;
}

QWidget* SistemaPage(TZORMainControls& C)
{
    auto* page = Named(new TZORTabPage, "TabSistema");
    auto* column = new QVBoxLayout(page);

    auto* detector = Named(new QGroupBox(QString::fromUtf8("Detector de Baixo Nível de Áudio"), page),
                           "GrpDetector");
    auto* grid = new QGridLayout(detector);
    C.ChkDetEnabled = Named(new QCheckBox(QStringLiteral("Ativar detector"), detector), "ChkDetEnabled");
    C.SpnDetThreshold = Spin(detector, QStringLiteral("SpnDetThreshold"), kDetThresholdMin, kDetThresholdMax);
    C.SpnDetTolerance = Spin(detector, QStringLiteral("SpnDetTolerance"), kDetToleranceMin, kDetToleranceMax);
    grid->addWidget(C.ChkDetEnabled, 0, 0, 1, 2);
    grid->addWidget(Text(detector, "Nível limite (dBFS):"), 1, 0);
    grid->addWidget(C.SpnDetThreshold, 1, 1);
    grid->addWidget(Text(detector, "Tempo de tolerância (s):"), 2, 0);
    grid->addWidget(C.SpnDetTolerance, 2, 1);
    // The empty third column takes the spare width, so the spin edits stay beside their captions.
    grid->setColumnStretch(2, 1);
    column->addWidget(detector);

    auto* startup = Named(new QGroupBox(QString::fromUtf8("Inicialização e Sistema"), page), "GrpStartup");
    auto* checks = new QVBoxLayout(startup);
    C.ChkAutoStartRec = Named(
        new QCheckBox(QString::fromUtf8("Iniciar gravações automaticamente ao abrir o software"), startup),
        "ChkAutoStartRec");
    C.ChkStartWindows = Named(new QCheckBox(QStringLiteral("Iniciar com a sessão"), startup), "ChkStartWindows");
    C.ChkStartMinimized = Named(new QCheckBox(QStringLiteral("Iniciar minimizado na bandeja do sistema"), startup),
                                "ChkStartMinimized");
    for (QCheckBox* c : {C.ChkAutoStartRec, C.ChkStartWindows, C.ChkStartMinimized})
        checks->addWidget(c);
    column->addWidget(startup);
    column->addStretch(1);

    C.BtnCheckUpdates =
        Button(page, "BtnCheckUpdates", "Verificar atualizações", "Verifica se existem novas versões no ZOR Ravelo");
    C.BtnSaveConfigSystem = Button(page, "BtnSaveConfigSystem", "Salvar", "Salva as configurações do sistema");
    auto* buttons = new QHBoxLayout;
    // 130 + 40 gives 170 pixels, room for the longer caption at the same height as the other
    // buttons.
    C.BtnCheckUpdates->setMinimumSize(kMainButtonSize.width() + 40, kMainButtonSize.height());
    C.BtnSaveConfigSystem->setMinimumSize(kMainButtonSize);
    buttons->addWidget(C.BtnCheckUpdates);
    buttons->addStretch(1);
    buttons->addWidget(C.BtnSaveConfigSystem);
    column->addLayout(buttons);
    return page;
}

} // namespace

// The result is a set of plain pointers into the widget tree under Form, so it can be copied
// freely but is valid only as long as Form lives.
TZORMainControls BuildMainControls(QWidget* Form)
{
    TZORMainControls C;
    C.PageControl = Named(new QTabWidget(Form), "PageControl");
    C.TabPrincipal = PrincipalPage(C);
    C.TabConfig = AudioPage(C);
    C.TabSistema = SistemaPage(C);
    // The order of the tabs is part of the contract: kPagePrincipal and kPageAudio are compared
    // with tab indexes when pages change, so moving a tab means changing those constants too.
    C.PageControl->addTab(C.TabPrincipal, QStringLiteral("Principal"));
    C.PageControl->addTab(C.TabConfig, QString::fromUtf8("Áudio"));
    C.PageControl->addTab(C.TabSistema, QStringLiteral("Sistema"));
    C.PageControl->setCurrentIndex(kPagePrincipal);
    auto* fill = new QVBoxLayout(Form);
    fill->setContentsMargins(6, 6, 6, 6);
    fill->addWidget(C.PageControl);

    C.TmrRefresh = Named(new QTimer(Form), "TmrRefresh");
    C.TmrRefresh->setInterval(kRefreshIntervalMs);
    return C;
}

// Gives the two notes under the meter and three lines per recorder, 2 + 3 * 3 = 11 labels for
// three recorders. The counters are left out because RecorderPanel has already fixed their size.
std::vector<QLabel*> LiveLabels(const TZORMainControls& C)
{
    std::vector<QLabel*> labels{C.LblAlert, C.LblDevice};
    for (const TZORRecWidgets& r : C.Rec)
        labels.insert(labels.end(), {r.Note, r.LastFile, r.Disk});
    return labels;
}

// Call this only after the window has been laid out, since it pins whatever size each label has at
// that moment. From then on a new text does not trigger a layout, but the labels no longer follow
// a change of the window's size either.
void FreezeLiveLabels(const TZORMainControls& C)
{
    for (QLabel* label : LiveLabels(C))
        label->setFixedSize(label->size());
}
