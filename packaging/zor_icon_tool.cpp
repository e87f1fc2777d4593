// Build-time tool: draws the program's icon, the vector drawing packaging/icons/zorvigil.svg,
// into the icon theme layout of the program folder: icons/hicolor/<n>x<n>/apps/zorvigil.png
// for every size the desktop asks for, and the drawing itself as scalable/apps/zorvigil.svg.
// The window takes its icon from there; scripts/install-user.sh puts the same files into the
// user's icon theme, so the menu entry names the icon by its theme name.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

namespace {
constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DRAWING.svg PROGRAM_FOLDER\n", argv[0]);
        return 2;
    }
    // Images and the renderer need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString drawing = QString::fromLocal8Bit(argv[1]);
    const QString theme = QString::fromLocal8Bit(argv[2]) + QStringLiteral("/icons/hicolor");
    QSvgRenderer renderer(drawing);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    for (const int size : kSizes) {
        const QString folder = theme + QStringLiteral("/%1x%1/apps").arg(size);
        QImage picture(size, size, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        renderer.render(&painter);
        painter.end();
        if (!QDir().mkpath(folder) || !picture.save(folder + QStringLiteral("/zorvigil.png"), "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(folder));
            return 1;
        }
    }
    const QString scalable = theme + QStringLiteral("/scalable/apps");
    QFile::remove(scalable + QStringLiteral("/zorvigil.svg"));
    if (!QDir().mkpath(scalable) || !QFile::copy(drawing, scalable + QStringLiteral("/zorvigil.svg"))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(scalable));
        return 1;
    }
    return 0;
}
