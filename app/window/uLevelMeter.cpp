// Level bar, figure and scale; see uLevelMeter.h.
#include "uLevelMeter.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

namespace {

// Shared by the bar, the figure beside it and the scale's geometry, so they stay in line.
constexpr int kBarHeight = 18;
constexpr int kClipWidth = 10;
constexpr int kClipGap = 2;
constexpr int kHoldWidth = 2;
constexpr int kFigureWidth = 90;
constexpr int kFigureMargin = 6;
constexpr int kScaleTick = 4;

const QColor kWell(14, 15, 17);
const QColor kFrame(52, 56, 61);
const QColor kMark(40, 43, 47);
const QColor kGreen(74, 222, 128);
const QColor kYellow(250, 204, 21);
const QColor kRed(239, 68, 68);
const QColor kClipOff(62, 26, 26);
const QColor kFigureText(230, 230, 230);
const QColor kScaleText(148, 163, 184);

// Colour of the way from the well to Colour (0 = well, 100 = Colour).
QColor Toward(const QColor& Colour, int Percent)
{
    // Integer steps that drop the remainder: green at 14 percent gives (22, 43, 32), and 100 gives
    // Colour exactly.
    const auto mix = [Percent](int From, int To) { return From + (To - From) * Percent / 100; };
    return QColor(mix(kWell.red(), Colour.red()), mix(kWell.green(), Colour.green()),
                  mix(kWell.blue(), Colour.blue()));
}

// The bar area of Width pixels in the zone colours, each mixed Percent toward the well.
void FillZones(QPainter& P, const QRect& Bar, int Percent)
{
    // The limits go through the same dB-to-pixel conversion as the scale marks, so colours and
    // marks agree. Each zone begins where the one before it ends and red takes the rest, which
    // leaves no uncovered pixel.
    const int yellowAt = MeterDbToPx(ZOR_METER_YELLOW_DB, Bar.width());
    const int redAt = MeterDbToPx(ZOR_METER_RED_DB, Bar.width());
    P.fillRect(QRect(Bar.left(), Bar.top(), yellowAt, Bar.height()), Toward(kGreen, Percent));
    P.fillRect(QRect(Bar.left() + yellowAt, Bar.top(), redAt - yellowAt, Bar.height()), Toward(kYellow, Percent));
    P.fillRect(QRect(Bar.left() + redAt, Bar.top(), Bar.width() - redAt, Bar.height()), Toward(kRed, Percent));
}

QPixmap NewPixmap(const QSize& Size, qreal Ratio)
{
    // The pixmap is allocated in device pixels but painted in widget coordinates: 200 x 18 at
    // ratio 1.5 holds 300 x 27 pixels. Its content starts undefined, so the caller has to paint or
    // fill all of it.
    QPixmap picture(Size * Ratio);
    picture.setDevicePixelRatio(Ratio);
    return picture;
}

// Every 10 dB from -50 to -10: where the scale marks are (the ends are the bar's edges).
template <class F>
void ForEachInnerMark(int Width, F Mark)
{
    for (int db = static_cast<int>(ZOR_METER_FLOOR_DB) + ZOR_METER_SCALE_STEP_DB; db < 0; db += ZOR_METER_SCALE_STEP_DB)
        Mark(db, MeterDbToPx(static_cast<float>(db), Width));
}

QFont FigureFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(9);
    return font;
}

} // namespace

QRect MeterBarRect(const QSize& Size)
{
    // For a widget of 200 x 18 the bar is 186 x 16 at (1, 1), covering x 1 to 186. The gap follows
    // at 187 and 188, the clip mark at 189 to 198, and the frame's last pixel at 199. The lower
    // limit of 0 keeps a very small widget from getting a negative size.
    return QRect(1, 1, std::max(0, Size.width() - 2 - kClipWidth - kClipGap), std::max(0, Size.height() - 2));
}

TZORLevelMeter::TZORLevelMeter(QWidget* Parent) : QWidget(Parent)
{
    // Qt no longer erases the background, so paintEvent must cover the whole widget; drawing FBack
    // first does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(kBarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize TZORLevelMeter::sizeHint() const
{
    return QSize(200, kBarHeight);
}

void TZORLevelMeter::ShowReading(float RmsDbfs, float Peak, int64_t NowMs)
{
    if (FModel.Feed(RmsDbfs, Peak, NowMs))
        Changed();
}

void TZORLevelMeter::ShowNothing()
{
    if (FModel.Clear())
        Changed();
}

void TZORLevelMeter::Changed()
{
    // Counts requests, not paints: Qt may merge several update calls into one paint event.
    ++FRepaintsAsked;
    update();
}

void TZORLevelMeter::resizeEvent(QResizeEvent*)
{
    // The model works in pixels of the bar, so its width and the pictures must change together;
    // otherwise its positions would not fit what is drawn. Qt repaints after a resize, so no
    // update is asked for here.
    FModel.SetWidth(MeterBarRect(size()).width());
    DrawPictures();
}

void TZORLevelMeter::DrawPictures()
{
    const qreal ratio = devicePixelRatioF();
    const QRect bar = MeterBarRect(size());
    FBack = NewPixmap(size(), ratio);
    {
        QPainter p(&FBack);
        // The fills go from back to front: the frame colour over everything, then the well one
        // pixel further in, which leaves the border visible.
        p.fillRect(rect(), kFrame);
        p.fillRect(rect().adjusted(1, 1, -1, -1), kWell);
        FillZones(p, bar, 14);
        ForEachInnerMark(bar.width(), [&](int, int X) { p.fillRect(bar.left() + X, bar.top(), 1, bar.height(), kMark); });
        // QRect::right() is the last pixel inside the bar, so the gap begins one further.
        p.fillRect(QRect(bar.right() + 1, 0, kClipGap, height()), kFrame);
        p.fillRect(QRect(bar.right() + 1 + kClipGap, 1, kClipWidth, bar.height()), kClipOff);
    }
    // These two pictures hold the bar alone and start at (0, 0), without the frame's offset.
    const QRect lit(QPoint(0, 0), bar.size());
    FLit = NewPixmap(bar.size(), ratio);
    FDim = NewPixmap(bar.size(), ratio);
    QPainter litPainter(&FLit);
    FillZones(litPainter, lit, 100);
    QPainter dimPainter(&FDim);
    FillZones(dimPainter, lit, 45);
}

void TZORLevelMeter::paintEvent(QPaintEvent* Event)
{
    QPainter p(this);
    p.setClipRegion(Event->region());
    p.drawPixmap(0, 0, FBack);
    const QRect bar = MeterBarRect(size());
    const TZORMeterFrame& f = FModel.Frame();
    const auto piece = [&](const QPixmap& From, int X0, int X1) {
        // An empty or reversed span draws nothing, as when the peak is not above the RMS level.
        if (X1 > X0)
            p.drawPixmap(QRect(bar.left() + X0, bar.top(), X1 - X0, bar.height()), From,
                         QRect(X0, 0, X1 - X0, bar.height()));
    };
    // With LevelPx 100, PeakPx 130 and HoldPx 150, the bar is bright over pixels 0 to 99, dim over
    // 100 to 129, and has a bright hold mark at 148 and 149.
    piece(FLit, 0, f.LevelPx);
    piece(FDim, f.LevelPx, f.PeakPx);
    // The mark ends at HoldPx and is cut at the left edge: HoldPx 1 gives one pixel, and 0 means
    // no mark.
    if (f.HoldPx > 0)
        piece(FLit, std::max(0, f.HoldPx - kHoldWidth), f.HoldPx);
    if (f.Clip)
        p.fillRect(QRect(bar.right() + 1 + kClipGap, 1, kClipWidth, bar.height()), kRed);
}

QLabel* NewMeterFigure(const QString& Text, QWidget* Parent)
{
    auto* figure = new QLabel(Text, Parent);
    figure->setFont(FigureFont());
    figure->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    figure->setContentsMargins(0, 0, kFigureMargin, 0);
    figure->setFixedSize(kFigureWidth, kBarHeight);
    // An opaque background: Qt then paints nothing behind the label when its text changes.
    QPalette colours = figure->palette();
    // The automatic background fill uses the Window role, so this is what makes the figure's
    // ground match the bar's well.
    colours.setColor(QPalette::Window, kWell);
    colours.setColor(QPalette::WindowText, kFigureText);
    figure->setPalette(colours);
    figure->setAutoFillBackground(true);
    return figure;
}

TZORMeterScale::TZORMeterScale(QWidget* Parent) : QWidget(Parent)
{
    QFont small = font();
    small.setPointSize(7);
    setFont(small);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Computed after the small font is set, since the height depends on its metrics; sizeHint must
    // use the same sum.
    setFixedHeight(kScaleTick + fontMetrics().height() + 1);
}

QSize TZORMeterScale::sizeHint() const
{
    return QSize(200, kScaleTick + fontMetrics().height() + 1);
}

void TZORMeterScale::resizeEvent(QResizeEvent*)
{
    FPicture = NewPixmap(size(), devicePixelRatioF());
    // Clears the undefined content and lets the parent's background show between the marks.
    FPicture.fill(Qt::transparent);
    QPainter p(&FPicture);
    p.setFont(font());
    p.setPen(kScaleText);
    // Only the width matters here; with the same width as a bar, the marks fall under the bar's
    // pixels.
    const QRect bar = MeterBarRect(QSize(width(), kBarHeight));
    const QFontMetrics metrics = fontMetrics();
    const auto mark = [&](int Db, int X) {
        // The 0 dB mark comes in at X = bar.width(), one pixel past the end, and is pulled back
        // onto the last one: with a bar of 186 it lands on x 186, not 187.
        const int x = bar.left() + std::min(X, bar.width() - 1);
        p.fillRect(x, 0, 1, kScaleTick, kScaleText);
        const QString text = QString::number(Db);
        const int w = metrics.horizontalAdvance(text);
        // The end labels stay inside the widget.
        const int left = std::clamp(x - w / 2, 0, std::max(0, width() - w));
        // drawText takes the baseline, so the ascent is added to put the text just below the tick.
        p.drawText(left, kScaleTick + metrics.ascent(), text);
    };
    mark(static_cast<int>(ZOR_METER_FLOOR_DB), 0);
    ForEachInnerMark(bar.width(), mark);
    mark(0, bar.width());
}

void TZORMeterScale::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(0, 0, FPicture);
}
