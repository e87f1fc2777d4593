// The program's dark look: Qt's Fusion style with a dark palette for the whole application,
// and the system's sans-serif and monospace fonts at the sizes the window is laid out for.
#pragma once

#include <QFont>

class QApplication;

// Fusion style, the dark palette and the window font (system sans, 9 pt) for every widget of
// the application. Call once, before the main window is built.
void ApplyDarkLook(QApplication& App);

// The system's monospace font, bold, at PointSize (the recorder counters).
QFont ZORMonospaceFont(int PointSize);
