/*
 * Builds the recurring layout pieces of the manager's windows from Qt box layouts. Each helper
 * parents new widgets to the widget it is given and returns the layout or button it makes, so
 * callers can keep adding to it.
 */
#include "guiLayoutHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "ProductIdentity.h"

QWidget* CoverWithVBox(QWidget* pWindow, int spacing, QVBoxLayout** ppColumn)
{
    // Zero margins on the outer layout let the inner widget reach the window's edges; the
    // requested spacing goes only to the inner column.
    auto* pOuter = new QVBoxLayout(pWindow);
    pOuter->setContentsMargins(0, 0, 0, 0);
    auto* pVBox = new QWidget(pWindow);
    pOuter->addWidget(pVBox);
    auto* pColumn = new QVBoxLayout(pVBox);
    pColumn->setSpacing(spacing);
    if (ppColumn)
        *ppColumn = pColumn;
    return pVBox;
}

QHBoxLayout* AddButtonRow(QVBoxLayout* pColumn, QWidget* pParent, int spacing)
{
    auto* pRow = new QHBoxLayout;
    // A negative spacing, the default, keeps the layout's own spacing.
    if (spacing >= 0)
        pRow->setSpacing(spacing);
    pRow->addWidget(new QLabel(pParent), 1);
    pColumn->addLayout(pRow);
    return pRow;
}

QPushButton* AddFixedButton(QBoxLayout* pRow, QWidget* pParent, const QString& rText)
{
    auto* pButton = new QPushButton(rText, pParent);
    // Fixing the size at the size hint keeps the row's stretch from widening the button.
    pButton->setFixedSize(pButton->sizeHint());
    pRow->addWidget(pButton);
    return pButton;
}

void AddBannerRow(QVBoxLayout* pColumn, QWidget* pParent)
{
    // Without a banner file nothing at all is added to the column.
    if (GetBannerFile().isEmpty())
        return;
    auto* pBannerRow = new QHBoxLayout;
    auto* pBanner = new QLabel(pParent);
    pBanner->setObjectName(QStringLiteral("banner"));
    pBanner->setPixmap(QPixmap(GetBannerFile()));
    pBannerRow->addWidget(pBanner);
    pBannerRow->addWidget(new QLabel(pParent), 1);
    pColumn->addLayout(pBannerRow);
}
