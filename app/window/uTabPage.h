// A page of the window's tab widget that is opaque: it paints, from a picture made once per
// size, exactly what the tab widget draws behind it (pane and frame), so a label that changes
// on the page repaints the page and the label, never the tab widget's frame. (The style draws
// that frame with long lines, which the raster engine splits over its thread pool at every
// repaint, however small the part that changed.)
#pragma once

#include <QPixmap>
#include <QWidget>

class TZORTabPage : public QWidget {
public:
    TZORTabPage();

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;

private:
    void DrawBackdrop();

    QPixmap FBackdrop;
};
