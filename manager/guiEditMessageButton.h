#ifndef GUIEDITMESSAGEBUTTON_H
#define GUIEDITMESSAGEBUTTON_H

#include <QPushButton>

class OxNotifyEvent;

// The "Message" button of one row of the e-mail setup's rules table: opens
// the editor of that rule's message.
class guiEditMessageButton : public QPushButton
{
    Q_OBJECT

public:
    // The rule belongs to the e-mail setup's held command, which rebuilds
    // its buttons whenever it replaces its rules.
    guiEditMessageButton(QWidget* pParent, OxNotifyEvent* pRule);
    ~guiEditMessageButton() override;

    OxNotifyEvent* GetRule() const { return pRule; }

public slots:
    // Runs the message editor modally; it is discarded when it closes.
    void ClickedSlot();

private:
    OxNotifyEvent* pRule;
};

#endif
