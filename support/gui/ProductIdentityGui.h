#ifndef PRODUCTIDENTITYGUI_H
#define PRODUCTIDENTITYGUI_H

#include <QPixmap>

// The parts of the product identity that need the GUI library.

// The splash picture: while the logo path is empty the built-in picture,
// otherwise the picture read from that file (a null picture when it cannot
// be read; the built-in one is not used then).
QPixmap GetLogoPixmap();

// Connects the core library to the GUI: the application font for
// GetFontFamily/SetFontFamily and the log window for the trace log. Runs by
// itself when a program links this unit (every program that shows the splash
// picture does); calling it again is harmless.
void InstallGuiSupport();

#endif
