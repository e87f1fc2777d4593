// The opaque tab page; see uTabPage.h.
#include "uTabPage.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTabWidget>

TZORTabPage::TZORTabPage()
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TZORTabPage::resizeEvent(QResizeEvent*)
{
    FBackdrop = QPixmap(); // drawn again at the next paint, once the tab widget is laid out
}

void TZORTabPage::DrawBackdrop()
{
    QWidget* tabs = parentWidget();
    while (tabs && !qobject_cast<QTabWidget*>(tabs))
        tabs = tabs->parentWidget();
    FBackdrop = QPixmap(size() * devicePixelRatioF());
    FBackdrop.setDevicePixelRatio(devicePixelRatioF());
    FBackdrop.fill(palette().color(QPalette::Window));
    if (!tabs)
        return;
    // The tab widget's own drawing (its children, this page among them, left out) under the
    // rectangle this page covers.
    const QPoint at = mapTo(tabs, QPoint(0, 0));
    tabs->render(&FBackdrop, QPoint(), QRegion(QRect(at, size())), QWidget::RenderFlags());
}

void TZORTabPage::paintEvent(QPaintEvent* Event)
{
    if (FBackdrop.isNull())
        DrawBackdrop();
    QPainter p(this);
    for (const QRect& r : Event->region())
        p.drawPixmap(r.topLeft(), FBackdrop, QRect(r.topLeft() * devicePixelRatioF(), r.size() * devicePixelRatioF()));
}
