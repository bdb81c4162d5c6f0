/*
 * Builds a modal dialog that takes a new password twice in masked entries and keeps it only when
 * Accept's checks pass. OK is wired to Accept instead of QDialog::accept. A failing entry
 * therefore shows a warning and leaves the dialog open, and only a passing one is stored in
 * strPassword before the dialog closes as accepted.
 */
#include "guiNewPasswordDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "OxAssert.h"
#include "OxPasswordScrambler.h"
#include "guiLayoutHelpers.h"
#include "guiMessageBoxes.h"

guiNewPasswordDialog::guiNewPasswordDialog(QWidget* pParent)
    : QDialog(pParent)
{
    setObjectName(QStringLiteral("New Password Dialog"));
    setModal(true);
    setWindowTitle(tr("Change Password"));

    QVBoxLayout* pColumn = nullptr;
    pVBox = CoverWithVBox(this, 10, &pColumn);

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

    QHBoxLayout* pButtonRow = AddButtonRow(pColumn, pVBox);
    QPushButton* pOk = AddFixedButton(pButtonRow, pVBox, tr("OK"));
    pOk->setDefault(true);
    // Accept calls accept itself, and only after every check has passed; wiring OK to accept would
    // close the dialog unchecked.
    connect(pOk, &QPushButton::clicked, this, &guiNewPasswordDialog::Accept);
    connect(AddFixedButton(pButtonRow, pVBox, tr("Cancel")), &QPushButton::clicked, this,
            &QDialog::reject);

    resize(400, 200);
}

void guiNewPasswordDialog::Accept()
{
    OX_ASSERT(pPassword1 != 0 && pPassword2 != 0);
    const QString first = pPassword1->text();
    const QString second = pPassword2->text();
    // The checks run in this order, so two different entries are reported as a mismatch even when
    // one is empty. Two empty entries pass this check and fail the next one.
    if (first != second) {
        ShowModalWarning(this, tr("The passwords do not match.  Abort"));
        return;
    }
    if (first.isEmpty()) {
        ShowModalWarning(this, tr("The new password cannot be the emptry string. "));
        return;
    }
    // Any password that TravelsWhole refuses gets the length warning built from MaxPasswordLength.
    if (!OxPasswordScrambler::TravelsWhole(first)) {
        ShowModalWarning(this, tr("The new password can be at most ")
                                   + QString::number(OxPasswordScrambler::MaxPasswordLength)
                                   + tr(" characters."));
        return;
    }
    // The password is stored before accept, so GetPassword already holds it when exec returns.
    strPassword = first;
    accept();
}
