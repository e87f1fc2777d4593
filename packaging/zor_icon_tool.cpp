// Build-time tool: writes the program's icon, the tray's green disc (the recording state),
// as a PNG for the desktop menu entry. The 16-pixel picture is enlarged without smoothing so
// the menu shows the same disc the tray does.
#include <QImage>
#include <cstdio>

#include "uTrayPictures.h"

namespace {
constexpr int kIconSize = 64;
constexpr int kRecordingState = 1;
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    const QImage icon = DrawTrayPicture(kRecordingState)
                            .scaled(kIconSize, kIconSize, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (!icon.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
