#ifndef GUIPEEKPOKEDIALOG_H
#define GUIPEEKPOKEDIALOG_H

#include <QDialog>

class guiSystemDisplay;

// Reads and writes up to 512 bytes of one chip memory area of a box through
// the main window's peek and poke entry points.
class guiPeekPokeDialog : public QDialog
{
    Q_OBJECT

public:
    guiPeekPokeDialog(guiSystemDisplay* pOwner, const QString& rBoxSerialNumber);
    ~guiPeekPokeDialog() override;

    // The bytes a peek read, starting at the address.
    void DisplayData(const QByteArray& rData, quint32 uiAddress);

private:
    guiSystemDisplay* pOwner;
    QString strBoxSerialNumber;
};

#endif
