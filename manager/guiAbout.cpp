#include "guiAbout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ProductIdentity.h"
#include "guiWidgetHelpers.h"

guiAbout::guiAbout(QWidget* pParent)
    : QDialog(pParent)
{
    setObjectName(QStringLiteral("About Dialog"));
    setModal(false);
    setWindowTitle(tr("About ") + GetProductName());

    auto* pOuter = new QVBoxLayout(this);
    pOuter->setContentsMargins(0, 0, 0, 0);
    pVBox = new QWidget(this);
    pOuter->addWidget(pVBox);
    auto* pColumn = new QVBoxLayout(pVBox);
    pColumn->setSpacing(20);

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

    auto* pButtonRow = new QHBoxLayout;
    pButtonRow->addWidget(new QLabel(pVBox), 1);
    auto* pClose = new QPushButton(tr("Close"), pVBox);
    pClose->setFixedSize(pClose->sizeHint());
    connect(pClose, &QPushButton::clicked, this, &guiAbout::Close);
    pButtonRow->addWidget(pClose);
    pColumn->addLayout(pButtonRow);

    resize(400, 200);
}

void guiAbout::Close()
{
    hide();
    // Deleted once the click that got here has been handled.
    deleteLater();
}
