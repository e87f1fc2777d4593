// Fusion with a dark palette: the colours follow a slate scheme, so that the status colours
// (green, amber, red, grey) of the recorder panels stay readable on every surface.
#include "uDarkLook.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace {

constexpr int kWindowFontPoints = 9;
// Both limits are on the 0..255 scale of ColorLuminance and are exclusive: a label at exactly 140
// is left alone.
constexpr int kDarkTextBelow = 110;
constexpr int kDimTextBelow = 140;
const QColor kBrightText(230, 230, 230);
// Its own luminance is 160, above kDimTextBelow, so a label already recoloured is skipped when
// ApplyLabelContrast runs again.
const QColor kSlateText(148, 163, 184);

QPalette DarkPalette()
{
    const QColor window(32, 34, 37);
    const QColor base(24, 26, 28);
    const QColor button(45, 48, 52);
    const QColor text(230, 230, 230);
    const QColor disabledText(120, 124, 130);
    const QColor highlight(59, 130, 246);

    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, button);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(248, 113, 113));
    p.setColor(QPalette::Light, QColor(70, 74, 80));
    p.setColor(QPalette::Midlight, QColor(56, 60, 65));
    p.setColor(QPalette::Mid, QColor(40, 43, 47));
    p.setColor(QPalette::Dark, QColor(18, 19, 21));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    p.setColor(QPalette::Link, QColor(96, 165, 250));
    p.setColor(QPalette::LinkVisited, QColor(167, 139, 250));
    // The calls above name no colour group and so fill all of them; the Disabled entries have to
    // come after, or they would be overwritten.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Button, QColor(38, 40, 44));
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    p.setColor(QPalette::Disabled, QPalette::Highlight, QColor(70, 74, 80));
    return p;
}

} // namespace

void ApplyDarkLook(QApplication& App)
{
    // create returns null when the style is not available; the current style then stays, and
    // palette and font are still applied.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        App.setStyle(fusion); // the application takes ownership
    // Set after the style, since switching styles can reset the application palette.
    App.setPalette(DarkPalette());
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(kWindowFontPoints);
    App.setFont(font);
}

QFont ZORMonospaceFont(int PointSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(PointSize);
    font.setBold(true);
    return font;
}

int ColorLuminance(const QColor& Color)
{
    const QColor rgb = Color.toRgb();
    // The weights add up to 1000, so white gives exactly 255 and the result needs no clamping.
    return (299 * rgb.red() + 587 * rgb.green() + 114 * rgb.blue()) / 1000;
}

void ApplyLabelContrast(QWidget* Root)
{
    // The search covers descendants at every depth, but just the labels that exist at the time of
    // the call.
    for (QLabel* label : Root->findChildren<QLabel*>()) {
        // Pure red gives 76 and turns bright, a mid grey of 128 turns slate, and pure green gives
        // 149 and is kept.
        const int l = ColorLuminance(label->palette().color(label->foregroundRole()));
        if (l >= kDimTextBelow)
            continue;
        QPalette p = label->palette();
        // Without a colour group this also sets the disabled colour, so such a label looks the
        // same enabled or disabled.
        p.setColor(label->foregroundRole(), l < kDarkTextBelow ? kBrightText : kSlateText);
        label->setPalette(p);
    }
}
