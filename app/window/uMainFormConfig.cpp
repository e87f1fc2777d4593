// Configuration <-> controls; see uMainFormConfig.h.
#include "uMainFormConfig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <charconv>
#include <string>
#include <vector>

#include "uBitrateList.h"
#include "uZORStrings.h"

namespace {

constexpr int32_t kRec1DefaultRetentionDays = 30;

std::vector<std::string> ItemsOf(const QComboBox* Combo)
{
    std::vector<std::string> items;
    items.reserve(static_cast<size_t>(Combo->count()));
    for (int i = 0; i < Combo->count(); ++i)
        items.push_back(Combo->itemText(i).toStdString());
    return items;
}

QString Q(const std::string& Text)
{
    return QString::fromStdString(Text);
}

// The list's text and module index when its selection lies inside List.
bool SelectionOf(const QComboBox* Combo, const TZORAudioList& List, std::string& Name, int32_t& Index)
{
    const int item = Combo->currentIndex();
    if (item < 0 || static_cast<size_t>(item) >= List.Indices.size())
        return false;
    Name = Combo->currentText().toStdString();
    Index = List.Indices[static_cast<size_t>(item)];
    return true;
}

// The retention field's text, after committing a pending value; an empty field stays empty
// (committing it would put the previous value back).
int32_t RetentionOf(QSpinBox* Spin)
{
    const QString text = Spin->text().trimmed();
    if (!text.isEmpty())
        Spin->interpretText();
    return RetentionDaysOfText(text.toStdString());
}

} // namespace

void FillBitrateCombo(QComboBox* Combo)
{
    Combo->clear();
    for (const int32_t kbps : BitrateChoices)
        Combo->addItem(QString::number(kbps));
}

void SelectBitrateItem(QComboBox* Combo, int32_t Kbps)
{
    Combo->setCurrentIndex(NearestBitrateItem(ItemsOf(Combo), Kbps));
}

int32_t GetSelectedBitrate(const QComboBox* Combo)
{
    return SelectedBitrate(ItemsOf(Combo), Combo->currentIndex());
}

int32_t RetentionDaysOfText(std::string_view Text)
{
    const std::string t = TrimBlanks(Text);
    int32_t value = 0;
    const char* end = t.data() + t.size();
    const auto [ptr, ec] = std::from_chars(t.data(), end, value);
    if (t.empty() || ec != std::errc() || ptr != end || value <= 0)
        return 0;
    return value;
}

void SetLabelColor(QLabel* Label, const TZORRgb& Color)
{
    const QColor wanted(Color.R, Color.G, Color.B);
    if (Label->palette().color(QPalette::WindowText) == wanted)
        return;
    QPalette p = Label->palette();
    p.setColor(QPalette::WindowText, wanted);
    Label->setPalette(p);
}

void ShowConfigInControls(const TZORMainControls& C, const TZORAppConfig& Config)
{
    for (size_t i = 0; i < Config.Slots.size(); ++i) {
        const TRecorderSlotCfg& slot = Config.Slots[i];
        const TZORRecCfgWidgets& cfg = C.RecCfg[i];
        const TZORRecWidgets& panel = C.Rec[i];
        const int n = static_cast<int>(i);
        if (i > 0)
            cfg.Enabled->setChecked(slot.Enabled);
        cfg.Split->setValue(slot.SplitMinutes);
        SelectBitrateItem(cfg.Bitrate, slot.BitrateKbps);
        cfg.Folder->setText(Q(slot.OutputFolder));
        cfg.Folder->setToolTip(Q(slot.OutputFolder));
        cfg.Retention->setValue(slot.RetentionDays > 0 ? slot.RetentionDays
                                : i == 0              ? kRec1DefaultRetentionDays
                                                      : 0);
        panel.Meta->setText(Q(SlotMetaText(slot.BitrateKbps, slot.SplitMinutes)));
        const TZORSlotStatusView status = SlotIdleStatusFor(n, slot.Enabled);
        panel.Status->setText(QString::fromUtf8(status.Text));
        SetLabelColor(panel.Status, status.Color);
        panel.Counter->setText(Q(SlotIdleCounterText(slot.SplitMinutes)));
    }
    C.ChkDetEnabled->setChecked(Config.DetectorEnabled);
    C.SpnDetThreshold->setValue(Config.DetectorThresholdDbfs);
    C.SpnDetTolerance->setValue(Config.DetectorToleranceSeconds);
    C.ChkAutoStartRec->setChecked(Config.AutoStartRecording);
    C.ChkStartWindows->setChecked(Config.StartWithWindows);
    C.ChkStartMinimized->setChecked(Config.StartMinimizedToTray);
}

TZORAppConfig ReadConfigFromControls(const TZORMainControls& C, const TZORAppConfig& Current,
                                     const TZORAudioList& Devices, const TZORAudioList& Inputs,
                                     const std::string& AppDir)
{
    TZORAppConfig config = Current;
    SelectionOf(C.CmbDevice, Devices, config.AudioDeviceName, config.AudioDeviceFallbackIndex);
    SelectionOf(C.CmbInput, Inputs, config.AudioInputName, config.AudioInputFallbackIndex);
    for (size_t i = 0; i < config.Slots.size(); ++i) {
        TRecorderSlotCfg& slot = config.Slots[i];
        const TZORRecCfgWidgets& cfg = C.RecCfg[i];
        slot.Enabled = i == 0 || cfg.Enabled->isChecked();
        cfg.Split->interpretText();
        slot.SplitMinutes = cfg.Split->value();
        slot.BitrateKbps = GetSelectedBitrate(cfg.Bitrate);
        slot.OutputFolder = ResolveFolder(cfg.Folder->text().toStdString(), AppDir);
        slot.RetentionDays = RetentionOf(cfg.Retention);
    }
    config.DetectorEnabled = C.ChkDetEnabled->isChecked();
    C.SpnDetThreshold->interpretText();
    config.DetectorThresholdDbfs = C.SpnDetThreshold->value();
    C.SpnDetTolerance->interpretText();
    config.DetectorToleranceSeconds = C.SpnDetTolerance->value();
    config.AutoStartRecording = C.ChkAutoStartRec->isChecked();
    config.StartWithWindows = C.ChkStartWindows->isChecked();
    config.StartMinimizedToTray = C.ChkStartMinimized->isChecked();
    return config;
}
