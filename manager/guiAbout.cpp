/*
 * Builds the non-modal About box from the product identity. The box is a column with the product
 * name, the version followed by the legal notice, and a row with one Close button. That button is
 * wired to Close, which hides the box and schedules its deletion.
 */
#include "guiAbout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ProductIdentity.h"
#include "guiLayoutHelpers.h"
#include "guiWidgetHelpers.h"

guiAbout::guiAbout(QWidget* pParent)
    : QDialog(pParent)
{
    setObjectName(QStringLiteral("About Dialog"));
    setModal(false);
    setWindowTitle(tr("About ") + GetProductName());

    QVBoxLayout* pColumn = nullptr;
    // CoverWithVBox hands the column layout back through pColumn, and every widget below is added
    // to that column.
    pVBox = CoverWithVBox(this, 20, &pColumn);

    auto* pName = new QLabel(GetProductName() + tr(" Configuration Tool"), pVBox);
    SetFontPointSize(pName, 14);
    pName->setAlignment(Qt::AlignCenter);
    pColumn->addWidget(pName);

    auto* pVersion = new QLabel(tr("Version: ") + GetProductVersion() + QStringLiteral("\n\n")
                                    + GetLegalNotice(),
                                pVBox);
    pVersion->setAlignment(Qt::AlignCenter);
    SetFontPointSize(pVersion, 12);
    pColumn->addWidget(pVersion);

    connect(AddFixedButton(AddButtonRow(pColumn, pVBox), pVBox, tr("Close")),
            &QPushButton::clicked, this, &guiAbout::Close);

    resize(400, 200);
}

void guiAbout::Close()
{
    hide();
    // Deleted once the click that got here has been handled.
    deleteLater();
}
