// The tray icon's pictures: a 16 x 16 disc whose colour shows the recorder state.
#pragma once

#include <QImage>
#include <cstdint>

#include "uZORContracts.h"

inline constexpr int TRAY_PICTURE_SIZE = 16;

struct TTrayColours {
    QRgb Fill;
    QRgb Outline;
};

// State 0 red (stopped), 1 green (recording), 2 amber (waiting or low level); any other
// state looks like 0.
TTrayColours TrayColoursFor(int32_t State);
// The disc fills the ellipse from (1, 1) to (15, 15) (right and bottom edges excluded) with
// a one-pixel outline, drawn without smoothing; everything outside it is transparent.
QImage DrawTrayPicture(int32_t State);
