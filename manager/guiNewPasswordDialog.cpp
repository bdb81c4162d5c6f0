#include "guiNewPasswordDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "OxAssert.h"
#include "guiMessageBoxes.h"

guiNewPasswordDialog::guiNewPasswordDialog(QWidget* pParent)
    : QDialog(pParent)
{
    setObjectName(QStringLiteral("New Password Dialog"));
    setModal(true);
    setWindowTitle(tr("Change Password"));

    auto* pOuter = new QVBoxLayout(this);
    pOuter->setContentsMargins(0, 0, 0, 0);
    pVBox = new QWidget(this);
    pOuter->addWidget(pVBox);
    auto* pColumn = new QVBoxLayout(pVBox);
    pColumn->setSpacing(10);

    auto* pFirstRow = new QHBoxLayout;
    pFirstRow->addWidget(new QLabel(tr("   New password:"), pVBox));
    pPassword1 = new QLineEdit(pVBox);
    pPassword1->setEchoMode(QLineEdit::Password);
    pFirstRow->addWidget(pPassword1);
    pColumn->addLayout(pFirstRow);

    auto* pSecondRow = new QHBoxLayout;
    pSecondRow->addWidget(new QLabel(tr("Retype password:"), pVBox));
    pPassword2 = new QLineEdit(pVBox);
    pPassword2->setEchoMode(QLineEdit::Password);
    pSecondRow->addWidget(pPassword2);
    pColumn->addLayout(pSecondRow);

    auto* pButtonRow = new QHBoxLayout;
    pButtonRow->addWidget(new QLabel(pVBox), 1);
    auto* pOk = new QPushButton(tr("OK"), pVBox);
    pOk->setFixedSize(pOk->sizeHint());
    pOk->setDefault(true);
    connect(pOk, &QPushButton::clicked, this, &guiNewPasswordDialog::Accept);
    pButtonRow->addWidget(pOk);
    auto* pCancel = new QPushButton(tr("Cancel"), pVBox);
    pCancel->setFixedSize(pCancel->sizeHint());
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
    pButtonRow->addWidget(pCancel);
    pColumn->addLayout(pButtonRow);

    resize(400, 200);
}

void guiNewPasswordDialog::Accept()
{
    OX_ASSERT(pPassword1 != 0 && pPassword2 != 0);
    const QString first = pPassword1->text();
    const QString second = pPassword2->text();
    if (first != second) {
        ShowModalWarning(this, tr("The passwords do not match.  Abort"));
        return;
    }
    if (first.isEmpty()) {
        ShowModalWarning(this, tr("The new password cannot be the emptry string. "));
        return;
    }
    if (first.size() > MaxPasswordLength) {
        ShowModalWarning(this, tr("The new password can be at most ")
                                   + QString::number(MaxPasswordLength) + tr(" characters."));
        return;
    }
    strPassword = first;
    accept();
}
