#ifndef GUIEMAILEDITMESSAGE_H
#define GUIEMAILEDITMESSAGE_H

#include <QDialog>

class QTextEdit;
class OxNotifyEvent;

// The modal editor of one notification rule's message template, with the
// legend of the codes the daemon fills in when it sends the mail.
class guiEmailEditMessage : public QDialog
{
    Q_OBJECT

public:
    // The rule stays its owner's and must outlive the dialog.
    guiEmailEditMessage(QWidget* pParent, OxNotifyEvent* pRule);
    ~guiEmailEditMessage() override;

    QTextEdit* GetEditor() const { return pEditor; }

public slots:
    // Stores the whole text as the rule's message and closes.
    void Accept();

private:
    OxNotifyEvent* pRule;
    QWidget* pVBox = nullptr;
    QTextEdit* pEditor = nullptr;
};

#endif
