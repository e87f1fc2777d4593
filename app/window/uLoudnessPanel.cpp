// The loudness group of the main page; see uLoudnessPanel.h.
#include "uLoudnessPanel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <cmath>

#include "uLoudnessView.h"
#include "uModuleLoader.h"

namespace {

// A figure in tenths, the same for everything that shows alike ("--", "-∞").
long TenthsOf(float Lufs)
{
    // The special results lie far outside real figures in tenths, so they can't be mistaken for
    // one. NaN and plus infinity share a value, while minus infinity has its own.
    if (std::isnan(Lufs))
        return -2000000;
    if (std::isinf(Lufs))
        return Lufs < 0 ? -1000000 : -2000000;
    // -23.04 becomes -230 and -23.06 becomes -231.
    return std::lround(static_cast<double>(Lufs) * 10.0);
}

QLabel* FixedLabel(QWidget* Parent, const char* Name, const std::string& Text, const char* Widest)
{
    auto* label = new QLabel(QString::fromStdString(Text), Parent);
    label->setObjectName(QLatin1String(Name));
    // A fixed width keeps a new figure, ten a second, from re-laying out the window.
    label->setFixedSize(QFontMetrics(label->font()).horizontalAdvance(QString::fromUtf8(Widest)) + 12,
                        label->sizeHint().height());
    return label;
}

} // namespace

TZORLoudnessPanel::TZORLoudnessPanel(QWidget* Parent)
    : QGroupBox(QString::fromUtf8("Loudness do REC 1 (EBU R 128)"), Parent)
{
    setObjectName(QStringLiteral("GrpLoudness"));
    // The first texts come from the same function as later ones, for a usable module that is not
    // measuring.
    const TZORLoudnessView idle = LoudnessViewFor(true, false, 0.0f, 0.0f);
    FShortTerm = FixedLabel(this, "LblLoudShortTerm", idle.ShortTermText,
                            "Loudness: registro indisponível (veja o histórico)");
    FSegment = FixedLabel(this, "LblLoudSegment", idle.SegmentText, "Integrado do arquivo atual: -100,0 LUFS");
    auto* row = new QHBoxLayout(this);
    row->addWidget(FShortTerm);
    row->addSpacing(24);
    row->addWidget(FSegment);
    row->addStretch(1);
}

void TZORLoudnessPanel::Refresh(TZORModules& Modules)
{
    const bool usable = Modules.CanUseLoudnessModule();
    ZORBool measuring = ZOR_FALSE;
    // HUGE_VALF is infinity, so with an unusable module both figures stay at minus infinity and
    // the key is the same on each call.
    float shortTerm = -HUGE_VALF, segment = -HUGE_VALF;
    if (usable)
        Modules.LoudGetState(&measuring, &shortTerm, &segment, nullptr);
    // Compares what would be shown, not the raw floats: -23.01 and -22.98 both give -230, so the
    // labels are left alone. It also lets a repeated NaN count as unchanged, which a float
    // comparison would not.
    const TKey key{usable, measuring != ZOR_FALSE, TenthsOf(shortTerm), TenthsOf(segment)};
    if (FShown == key)
        return;
    FShown = key;
    const TZORLoudnessView view = LoudnessViewFor(usable, key.Measuring, shortTerm, segment);
    FShortTerm->setText(QString::fromStdString(view.ShortTermText));
    FSegment->setText(QString::fromStdString(view.SegmentText));
}
