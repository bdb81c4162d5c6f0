#include "guiEditMessageButton.h"

#include <QPointer>

#include "guiEmailEditMessage.h"

guiEditMessageButton::guiEditMessageButton(QWidget* pParent, OxNotifyEvent* pRule)
    : QPushButton(tr("Message"), pParent), pRule(pRule)
{
    connect(this, &QPushButton::clicked, this, &guiEditMessageButton::ClickedSlot);
}

guiEditMessageButton::~guiEditMessageButton() = default;

void guiEditMessageButton::ClickedSlot()
{
    // The editor is this button's child: should the button go while the
    // editor is open (the rules were replaced), the editor goes with it and
    // never writes into a rule that is gone.
    QPointer<guiEmailEditMessage> pEditor = new guiEmailEditMessage(this, pRule);
    pEditor->exec();
    delete pEditor.data();
}
