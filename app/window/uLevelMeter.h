// The level meters of the window: a bar (RMS, peak above it, a peak hold mark, the zones
// green / yellow / red and a clip mark at its right end), the dBFS figure beside it and the
// scale under the bars (-60 ... 0 dBFS, a mark every 10 dB).
//
// They are cheap to keep moving ten times a second: bar and figure are opaque (no style
// frame, so no ancestor is painted behind them), the moving part of the bar is made of blits
// from pictures drawn once per size (no antialiased shape, which the raster engine would hand
// to its thread pool), and a new reading asks for a paint only when a pixel of the bar, the
// hold mark, the clip mark or the figure's text changes.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "uLevelMeterModel.h"

class QLabel;

// The part of a bar widget of Size where the level is drawn (inside the frame, left of the
// clip mark); the scale uses it to put its marks under the same pixels.
QRect MeterBarRect(const QSize& Size);

class TZORLevelMeter : public QWidget {
public:
    explicit TZORLevelMeter(QWidget* Parent);

    // A reading of the audio module at NowMs (monotonic); repaints only what changed.
    void ShowReading(float RmsDbfs, float Peak, int64_t NowMs);
    // Nothing measured: an empty bar, no hold and no clip mark.
    void ShowNothing();

    // The RMS bar position in percent (0..100).
    int value() const { return FModel.Percent(); }
    const TZORMeterFrame& Frame() const { return FModel.Frame(); }
    // How many paints this bar has asked for since it was made (tests read it).
    int RepaintsAsked() const { return FRepaintsAsked; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void Changed();
    void DrawPictures();

    TZORMeterModel FModel;
    QPixmap FBack;   // the whole widget with an unlit bar: frame, zone tints, marks, clip unlit
    QPixmap FLit;    // the bar area fully lit (RMS)
    QPixmap FDim;    // the bar area lit dimmer (between RMS and peak)
    int FRepaintsAsked = 0;
};

// The figure beside a bar ("-12,3 dBFS"): a label of fixed size (a new text lays nothing
// out again) on an opaque background of the bar's colours, so only the label is painted.
QLabel* NewMeterFigure(const QString& Text, QWidget* Parent);

// The dB scale under the bars, drawn once per size into a picture.
class TZORMeterScale : public QWidget {
public:
    explicit TZORMeterScale(QWidget* Parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    QPixmap FPicture;
};
