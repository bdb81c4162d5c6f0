#ifndef GUINEWPASSWORDDIALOG_H
#define GUINEWPASSWORDDIALOG_H

#include <QDialog>

class QLineEdit;

// Asks for a new password twice. It is accepted only when both entries are
// equal and hold 1 to 16 characters; otherwise a warning says why and the
// dialog stays open with the entries as they were.
class guiNewPasswordDialog : public QDialog
{
    Q_OBJECT

public:
    explicit guiNewPasswordDialog(QWidget* pParent);

    // The accepted new password; empty until accepted.
    QString GetPassword() const { return strPassword; }

public slots:
    void Accept();

private:
    QLineEdit* pPassword1;
    QLineEdit* pPassword2;
    QString strPassword;
    QWidget* pVBox;
};

#endif
