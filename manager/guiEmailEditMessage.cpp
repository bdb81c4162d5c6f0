/*
 * Builds the modal dialog that edits one notification rule's message: a plain-text editor filled
 * from the rule, a two-column legend of the message codes, and Accept and Cancel buttons. Only
 * Accept writes back, storing the editor's whole text as the rule's message before closing; Cancel
 * rejects and leaves the rule as it was.
 */
#include "guiEmailEditMessage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "OxNotifyEvent.h"
#include "guiLayoutHelpers.h"

guiEmailEditMessage::guiEmailEditMessage(QWidget* pParent, OxNotifyEvent* pRule)
    : QDialog(pParent), pRule(pRule)
{
    setObjectName(QStringLiteral("Email Edit-Email Dialog"));
    setModal(true);
    // The rule is used here and again in Accept, so it must not be null.
    setWindowTitle(QStringLiteral("Email Message for ") + pRule->GetEventTypeName());
    resize(500, 400);

    QVBoxLayout* pColumn = nullptr;
    pVBox = CoverWithVBox(this, 10, &pColumn);

    pEditor = new QTextEdit(pVBox);
    pEditor->setObjectName(QStringLiteral("message editor"));
    // Pasted text arrives without formatting, so toPlainText in Accept returns what the user sees.
    pEditor->setAcceptRichText(false);
    pEditor->setPlainText(pRule->GetMessage());
    pColumn->addWidget(pEditor, 1);

    pColumn->addWidget(new QLabel(QStringLiteral("Context-sensitive Message Codes"), pVBox));

    // The blanks inside these texts line the arrows up.
    static const char* const LeftCodes[] = {
        "$B   --> Box serial number", "$DS --> Drive serial number",
        "$DN --> Drive id (slot #)", "$V   --> Current Volume"};
    static const char* const RightCodes[] = {
        "$T    --> Current Temperature", "$SF   --> System Fan OK Flag",
        "$PSF --> Power Supply Fan OK Flag", ""};
    auto* pLegend = new QGridLayout;
    // Four legend rows; the right column's last entry is blank, so its cell holds an empty label.
    for (int row = 0; row < 4; ++row) {
        pLegend->addWidget(new QLabel(QString::fromLatin1(LeftCodes[row]), pVBox), row, 0);
        pLegend->addWidget(new QLabel(QString::fromLatin1(RightCodes[row]), pVBox), row, 1);
    }
    pColumn->addLayout(pLegend);

    pColumn->addWidget(new QLabel(pVBox));

    QHBoxLayout* pButtonRow = AddButtonRow(pColumn, pVBox, 10);
    QPushButton* pAccept = AddFixedButton(pButtonRow, pVBox, tr("Accept"));
    QPushButton* pCancel = AddFixedButton(pButtonRow, pVBox, tr("Cancel"));
    connect(pAccept, &QPushButton::clicked, this, &guiEmailEditMessage::Accept);
    connect(pCancel, &QPushButton::clicked, this, &QDialog::reject);
}

guiEmailEditMessage::~guiEmailEditMessage() = default;

void guiEmailEditMessage::Accept()
{
    pRule->SetMessage(pEditor->toPlainText());
    accept();
}
