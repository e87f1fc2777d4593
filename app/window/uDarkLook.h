// The program's dark look: Qt's Fusion style with a dark palette for the whole application,
// and the system's sans-serif and monospace fonts at the sizes the window is laid out for.
#pragma once

#include <QColor>
#include <QFont>

class QApplication;
class QWidget;

// Fusion style, the dark palette and the window font (system sans, 9 pt) for every widget of
// the application. Call once, before the main window is built.
void ApplyDarkLook(QApplication& App);

// The system's monospace font, bold, at PointSize (the recorder counters).
QFont ZORMonospaceFont(int PointSize);

// Perceived brightness 0..255: (299 R + 587 G + 114 B) / 1000, remainder dropped.
int ColorLuminance(const QColor& Color);

// Labels whose text would be too dark on the dark look: below 110 they become
// RGB(230, 230, 230), below 140 RGB(148, 163, 184); brighter ones stay as they are.
void ApplyLabelContrast(QWidget* Root);
