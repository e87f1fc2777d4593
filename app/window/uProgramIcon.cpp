// The program's icon; see uProgramIcon.h.
#include "uProgramIcon.h"

#include <QFileInfo>

namespace {
// Collects the icon pictures present in the program folder into one multi-size QIcon, or asks the
// desktop theme.
constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};
} // namespace

QIcon ZORProgramIcon(const std::string& AppDir)
{
    QIcon icon;
    for (const int size : kSizes) {
        const QString file = QString::fromStdString(AppDir) +
                             QStringLiteral("/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(QLatin1String(ZOR_ICON_NAME));
        // addFile makes the icon non-null even for a missing file, which would disable the theme
        // fallback.
        if (QFileInfo::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    return icon.isNull() ? QIcon::fromTheme(QLatin1String(ZOR_ICON_NAME)) : icon;
}
