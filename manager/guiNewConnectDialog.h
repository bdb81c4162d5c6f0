#ifndef GUINEWCONNECTDIALOG_H
#define GUINEWCONNECTDIALOG_H

#include <QDialog>

class QLineEdit;

// Asks for the host and port of the daemon to connect to.
class guiNewConnectDialog : public QDialog
{
    Q_OBJECT

public:
    guiNewConnectDialog(QWidget* pParent, const QString& rHost, quint16 uiPort);

    QString GetHostName() const;
    // The port entry read as an unsigned decimal number, 0 when it is not
    // one (an empty entry included) or is above 65535.
    quint16 GetPort() const;

private:
    QLineEdit* pHostName;
    QLineEdit* pPortNumber;
    QWidget* pVBox;
};

#endif
