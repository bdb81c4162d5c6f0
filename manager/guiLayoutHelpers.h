#ifndef GUILAYOUTHELPERS_H
#define GUILAYOUTHELPERS_H

#include <QString>

class QBoxLayout;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The layout pieces the manager's windows are built from.

// A vertical box that always covers the whole of pWindow, with its column
// layout (given the spacing) in *ppColumn.
QWidget* CoverWithVBox(QWidget* pWindow, int spacing, QVBoxLayout** ppColumn);

// A row added to the column that starts with an empty, stretching label, so
// that what is added next sits at the right.
QHBoxLayout* AddButtonRow(QVBoxLayout* pColumn, QWidget* pParent, int spacing = -1);

// When the product names a banner picture, a row with it (and an empty,
// stretching label beside it) added to the column.
void AddBannerRow(QVBoxLayout* pColumn, QWidget* pParent);

// A button of the text, fixed at its natural size, added to the row.
QPushButton* AddFixedButton(QBoxLayout* pRow, QWidget* pParent, const QString& rText);

#endif
