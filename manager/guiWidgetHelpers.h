#ifndef GUIWIDGETHELPERS_H
#define GUIWIDGETHELPERS_H

class QColor;
class QWidget;

// Gives the widget its own font at the point size; a null widget is ignored.
void SetFontPointSize(QWidget* pWidget, int points);

// Sets the background colour of the widget's active colour group (the
// inactive and disabled groups keep theirs); a null widget is ignored.
void SetBackgroundColor(QWidget* pWidget, const QColor& rColor);

#endif
