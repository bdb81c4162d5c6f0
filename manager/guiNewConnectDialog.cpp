/*
 * Builds a modal dialog that asks for a daemon's host name and port, filled in from the caller's
 * values. OK and Cancel only close the dialog. The caller reads GetHostName and GetPort once exec
 * returns, and GetPort turns whatever text is left in the port entry into a port number.
 */
#include "guiNewConnectDialog.h"

#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "guiLayoutHelpers.h"
#include "guiMessageBoxes.h"
#include "guiWidgetHelpers.h"

guiNewConnectDialog::guiNewConnectDialog(QWidget* pParent, const QString& rHost, quint16 uiPort)
    : QDialog(pParent)
{
    setObjectName(QStringLiteral("New Connect Dialog"));
    setModal(true);
    setWindowTitle(ProductCaption());

    QVBoxLayout* pColumn = nullptr;
    pVBox = CoverWithVBox(this, 10, &pColumn);

    auto* pTitle = new QLabel(tr("Remote Connection"), pVBox);
    SetFontPointSize(pTitle, 14);
    pTitle->setAlignment(Qt::AlignHCenter);
    pColumn->addWidget(pTitle);

    auto* pHostRow = new QHBoxLayout;
    pHostRow->addWidget(new QLabel(tr("HostName:   "), pVBox));
    pHostName = new QLineEdit(rHost, pVBox);
    pHostName->setObjectName(QStringLiteral("HostName"));
    pHostRow->addWidget(pHostName);
    pColumn->addLayout(pHostRow);

    auto* pPortRow = new QHBoxLayout;
    pPortRow->addWidget(new QLabel(tr("Port Number:"), pVBox));
    pPortNumber = new QLineEdit(QString::number(uiPort), pVBox);
    pPortNumber->setObjectName(QStringLiteral("PortNumber"));
    // The validator bounds typing, but an unfinished entry such as an empty one can still be in
    // the field when the dialog closes, which is why GetPort checks the text again.
    pPortNumber->setValidator(new QIntValidator(0, 65535, pPortNumber));
    pPortRow->addWidget(pPortNumber);
    pColumn->addLayout(pPortRow);

    QHBoxLayout* pButtonRow = AddButtonRow(pColumn, pVBox);
    QPushButton* pOk = AddFixedButton(pButtonRow, pVBox, tr("OK"));
    pOk->setDefault(true);
    // OK checks nothing before accepting, so an empty host or a port of 0 reaches the caller,
    // which must handle it.
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(AddFixedButton(pButtonRow, pVBox, tr("Cancel")), &QPushButton::clicked, this,
            &QDialog::reject);

    resize(400, 200);
}

QString guiNewConnectDialog::GetHostName() const
{
    return pHostName->text();
}

quint16 guiNewConnectDialog::GetPort() const
{
    // The entry lets through a number of five digits above the highest port
    // while it is being typed; such a number is no port, as on the command
    // line, rather than its low 16 bits.
    bool bOk = false;
    // Examples: "8080" gives 8080; "" or "80a" fails toUInt and gives 0; "70000" parses but is
    // above 65535, so it gives 0 and not its low 16 bits, 4464.
    const uint value = pPortNumber->text().toUInt(&bOk, 10);
    return (bOk && value <= 65535) ? static_cast<quint16>(value) : 0;
}
