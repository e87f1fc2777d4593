// The extraction dialog; see uExtractDialog.h.
#include "uExtractDialog.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>

#include "uZORStrings.h"

namespace {

using namespace std::chrono;

// Gives the widget its object name and hands it back with its concrete type, so creating, naming
// and storing a control fit in one expression.
template <typename T>
T* Named(T* Widget, const char* Name)
{
    Widget->setObjectName(QString::fromLatin1(Name));
    return Widget;
}

QDateTime ToQt(TLocalDateTime Time)
{
    // floor rounds toward the past, also for times before 1970, so the remainder is a time of day
    // from 00:00:00 to 23:59:59. For 3 May 14:05:09 the day is 3 May and the clock part 14 h, 5
    // min, 9 s.
    const local_days day = floor<days>(Time);
    const year_month_day date(day);
    const hh_mm_ss<seconds> clock(Time - day);
    return QDateTime(QDate(int(date.year()), int(unsigned(date.month())), int(unsigned(date.day()))),
                     QTime(int(clock.hours().count()), int(clock.minutes().count()), int(clock.seconds().count())));
}

// The edit's date and time as typed: no time zone is applied, as the names have none.
TLocalDateTime FromEdit(const QDateTimeEdit& Edit)
{
    // Date and time are read as separate fields and rebuilt in local_days, the reverse of ToQt;
    // going through an epoch value would bring in the zone offset.
    const QDate d = Edit.date();
    const QTime t = Edit.time();
    return local_days(year_month_day(year(d.year()), month(unsigned(d.month())), day(unsigned(d.day())))) +
           hours(t.hour()) + minutes(t.minute()) + seconds(t.second());
}

QDateTimeEdit* TimeEdit(QWidget* Parent, const char* Name, TLocalDateTime Value)
{
    auto* edit = Named(new QDateTimeEdit(ToQt(Value), Parent), Name);
    edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    edit->setCalendarPopup(true);
    return edit;
}

} // namespace

// Config is read just to build the recorder list. Dialogs is kept by reference and must outlive
// this window, while Log may be an empty function, which Poll checks before calling it.
TZORExtractDialog::TZORExtractDialog(QWidget* Parent, const TZORAppConfig& Config, std::string LibraryFolder,
                                     IZORDialogs& Dialogs, std::function<void(const std::string&)> Log,
                                     TLocalDateTime Now)
    : QDialog(Parent),
      FRecorders(ExtractRecordersFor(Config)),
      FLibraryFolder(std::move(LibraryFolder)),
      FDialogs(Dialogs),
      FLog(std::move(Log))
{
    setObjectName(QStringLiteral("ZORExtractDialog"));
    setWindowTitle(QString::fromUtf8(kExtractDialogTitle));
    setMinimumWidth(560);
    TLocalDateTime from, to;
    DefaultExtractRange(Now, from, to);

    auto* form = new QFormLayout;
    CmbRecorder = Named(new QComboBox(this), "CmbExtractRecorder");
    // Items are added in the order of FRecorders, so the combo index is also the index into that
    // vector. ProposeFile and ExtractClick rely on this; sorting or filtering the combo would pick
    // the wrong recorder.
    for (const TExtractRecorder& r : FRecorders)
        CmbRecorder->addItem(QString::fromStdString(r.Caption));
    EdtFrom = TimeEdit(this, "EdtExtractFrom", from);
    EdtTo = TimeEdit(this, "EdtExtractTo", to);
    EdtFile = Named(new QLineEdit(this), "EdtExtractFile");
    BtnBrowse = Named(new QPushButton(QStringLiteral("..."), this), "BtnExtractBrowse");
    BtnBrowse->setToolTip(QString::fromUtf8("Escolher o arquivo do trecho"));
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(EdtFile, 1);
    fileRow->addWidget(BtnBrowse);
    form->addRow(QString::fromUtf8("Gravador:"), CmbRecorder);
    form->addRow(QString::fromUtf8("De:"), EdtFrom);
    form->addRow(QString::fromUtf8("Até (exclusive):"), EdtTo);
    form->addRow(QString::fromUtf8("Arquivo:"), fileRow);

    BarProgress = Named(new QProgressBar(this), "BarExtractProgress");
    // The range is in thousandths, to match FRun.Permille().
    BarProgress->setRange(0, 1000);
    BarProgress->setValue(0);
    BarProgress->setTextVisible(false);
    MemSummary = Named(new QPlainTextEdit(this), "MemExtractSummary");
    MemSummary->setReadOnly(true);
    MemSummary->setMinimumHeight(120);

    BtnExtract = Named(new QPushButton(QString::fromUtf8("Extrair"), this), "BtnExtractStart");
    BtnCancel = Named(new QPushButton(QString::fromUtf8("Cancelar"), this), "BtnExtractCancel");
    BtnClose = Named(new QPushButton(QString::fromUtf8("Fechar"), this), "BtnExtractClose");
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {BtnExtract, BtnCancel, BtnClose})
        buttons->addWidget(b);

    auto* column = new QVBoxLayout(this);
    column->addLayout(form);
    column->addWidget(BarProgress);
    column->addWidget(MemSummary, 1);
    column->addLayout(buttons);

    // The timer runs on the window's thread, so Poll can change the controls directly. It is
    // started by ExtractClick and runs just while a clip is being written.
    FPoll = new QTimer(this);
    FPoll->setInterval(100);
    connect(FPoll, &QTimer::timeout, this, &TZORExtractDialog::Poll);
    connect(BtnBrowse, &QPushButton::clicked, this, &TZORExtractDialog::BrowseClick);
    connect(BtnExtract, &QPushButton::clicked, this, &TZORExtractDialog::ExtractClick);
    // The click changes no control itself; the buttons come back when Poll finds the run finished.
    connect(BtnCancel, &QPushButton::clicked, this, [this] { FRun.Cancel(); });
    connect(BtnClose, &QPushButton::clicked, this, &TZORExtractDialog::reject);
    // Connected after the combo is filled, so adding the first item does not trigger a proposal;
    // the direct call below makes the first one, when all the controls it reads exist.
    connect(CmbRecorder, &QComboBox::currentIndexChanged, this, [this] { ProposeFile(); });
    ProposeFile();
    SetRunning(false);
    // Without recorders the window still opens and says why nothing can be extracted.
    if (FRecorders.empty()) {
        MemSummary->setPlainText(QString::fromUtf8("Nenhum gravador tem pasta de gravação configurada."));
        BtnExtract->setEnabled(false);
    }
}

TZORExtractDialog::~TZORExtractDialog() = default;

// A file in the user's home named after the recorder and the first second, until the
// technician names one.
void TZORExtractDialog::ProposeFile()
{
    const int index = CmbRecorder->currentIndex();
    // An empty combo has index -1, so no path is proposed and the edit stays blank.
    if (index < 0 || size_t(index) >= FRecorders.size())
        return;
    EdtFile->setText(QString::fromStdString(
        DefaultClipPath(QDir::homePath().toStdString(), FRecorders[size_t(index)].SlotNo, FromEdit(*EdtFrom))));
}

void TZORExtractDialog::BrowseClick()
{
    std::string chosen;
    // The path now in the edit is where the save dialog starts; when the user cancels, that path
    // is kept.
    if (FDialogs.ChooseSaveFile(kExtractSaveTitle, EdtFile->text().toStdString(), kExtractSaveFilter, chosen))
        EdtFile->setText(QString::fromStdString(chosen));
}

// Checks the input first and changes the window's state only after the run has started. A refused
// or failed start therefore leaves the previous summary and progress on show.
void TZORExtractDialog::ExtractClick()
{
    if (FRun.Busy())
        return;
    const int index = CmbRecorder->currentIndex();
    if (index < 0 || size_t(index) >= FRecorders.size())
        return;
    const TExtractRecorder& rec = FRecorders[size_t(index)];
    TClipRequest request;
    request.Folder = rec.Folder;
    request.BitrateKbps = rec.BitrateKbps;
    request.LibraryFolder = FLibraryFolder;
    request.From = FromEdit(*EdtFrom);
    request.To = FromEdit(*EdtTo);
    // Trimmed before the test for an empty path, so a name made of blanks is refused as well.
    request.OutputPath = TrimBlanks(EdtFile->text().toStdString());
    // The end is exclusive, so equal times would be an empty clip and are refused; 10:00:00 to
    // 10:00:01 is one second.
    if (request.To <= request.From) {
        FDialogs.ShowAppMessage("O fim do trecho deve ser depois do início.", TZORMsgKind::Warning, ZOR_MB_OK);
        return;
    }
    if (request.OutputPath.empty()) {
        FDialogs.ShowAppMessage("Escolha o arquivo onde o trecho será gravado.", TZORMsgKind::Warning, ZOR_MB_OK);
        return;
    }
    std::error_code ec;
    // The error_code overload does not throw; if the path can't be examined it returns false and
    // no question is asked. Any answer other than Yes, including a dismissed box, ends the attempt
    // before the file is touched.
    if (std::filesystem::exists(request.OutputPath, ec) &&
        FDialogs.ShowAppMessage("O arquivo \"" + request.OutputPath + "\" já existe. Deseja substituí-lo?",
                                TZORMsgKind::Confirmation, ZOR_MB_YESNO) != ZOR_MR_YES)
        return;
    std::string error;
    if (!FRun.Start(request, error)) {
        FDialogs.ShowAppMessage(error, TZORMsgKind::Error, ZOR_MB_OK);
        return;
    }
    // Poll needs the request and the recorder number as they were at the start, for the summary
    // and the history line.
    FRequest = request;
    FSlotNo = rec.SlotNo;
    MemSummary->setPlainText(QString::fromUtf8("Extraindo..."));
    BarProgress->setValue(0);
    SetRunning(true);
    FPoll->start();
}

void TZORExtractDialog::Poll()
{
    // Updated before the finished test, so the bar shows the last progress reached even if the run
    // then turns out to have failed.
    BarProgress->setValue(FRun.Permille());
    if (!FRun.Finished())
        return;
    // Stopped before the result is taken, so no later tick can take it a second time.
    FPoll->stop();
    const TClipResult result = FRun.Take();
    FSummary = FormatClipSummary(FRequest, result);
    QString text;
    for (const std::string& line : FSummary)
        text += QString::fromStdString(line) + QLatin1Char('\n');
    MemSummary->setPlainText(text);
    // Only a completed clip fills the bar; after a failure or a cancel it stays where the run
    // stopped.
    if (result.Outcome == TClipOutcome::Done)
        BarProgress->setValue(1000);
    // A cancelled run gets its summary in the window but no line in the history.
    if (FLog && result.Outcome != TClipOutcome::Cancelled) {
        const std::string range = FormatClipTime(FRequest.From) + " a " + FormatClipTime(FRequest.To);
        FLog(result.Outcome == TClipOutcome::Done
                 ? StrFormat("REC %d: trecho de %s extraído para %s (%zu falha(s) de gravação).", FSlotNo,
                             range.c_str(), FRequest.OutputPath.c_str(), result.Holes.size())
                 : StrFormat("REC %d: extração do trecho de %s falhou - %s", FSlotNo, range.c_str(),
                             result.ErrorText.c_str()));
    }
    SetRunning(false);
}

// Switches between the two states of the window: the inputs and Extract are enabled when idle,
// Cancel while running. Close is left out on purpose of the list, because it works in both states
// and goes through reject.
void TZORExtractDialog::SetRunning(bool Running)
{
    for (QWidget* w : std::initializer_list<QWidget*>{CmbRecorder, EdtFrom, EdtTo, EdtFile, BtnBrowse, BtnExtract})
        w->setEnabled(!Running);
    // The loop has just enabled Extract along with the rest, so this has to follow it to keep the
    // button off when there is no recorder.
    if (!Running && FRecorders.empty())
        BtnExtract->setEnabled(false);
    BtnCancel->setEnabled(Running);
}

// Closing while a clip is written cancels it: nothing half-written is left.
void TZORExtractDialog::reject()
{
    // Reached from the Close button, Escape and the window's own close button. The timer is
    // stopped so that Poll does not handle this run too, and the result of Take is dropped: no
    // summary and no history line are written.
    if (FRun.Busy()) {
        FRun.Cancel();
        FPoll->stop();
        FRun.Take();
        SetRunning(false);
    }
    QDialog::reject();
}
