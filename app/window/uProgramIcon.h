// The program's icon for its windows: the pictures the build drew into the program folder's
// icon theme layout (icons/hicolor/<n>x<n>/apps/zorvigil.png), every size in one icon; when
// the folder has none, the one the desktop's icon theme knows by the same name.
#pragma once

#include <QIcon>
#include <string>

inline constexpr char ZOR_ICON_NAME[] = "zorvigil";

// AppDir: the program folder, without a trailing '/'.
QIcon ZORProgramIcon(const std::string& AppDir);
