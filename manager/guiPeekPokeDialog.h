#ifndef GUIPEEKPOKEDIALOG_H
#define GUIPEEKPOKEDIALOG_H

#include <QDialog>

class QComboBox;
class QLineEdit;
class QTableWidget;
class guiSystemDisplay;

// Reads and writes up to 512 bytes of one chip memory area of a box, shown
// as a grid of hexadecimal bytes, eight to a row. It talks to the daemon
// through the main window's peek and poke entry points; the bytes a peek
// read come back through DisplayData.
class guiPeekPokeDialog : public QDialog
{
    Q_OBJECT

public:
    // The memory areas in the order of the selector, by the number the
    // daemon takes; NoArea when none is selected (nothing is sent).
    enum Area { EpromBank0 = 0, DataArea = 1, ScpArea = 2, EpromBank1 = 3, NoArea = 4 };
    static constexpr int MaxLength = 512;
    static constexpr int NumColumns = 8;
    static constexpr int NumRows = MaxLength / NumColumns;

    guiPeekPokeDialog(guiSystemDisplay* pOwner, const QString& rBoxSerialNumber);
    ~guiPeekPokeDialog() override;

    // The bytes a peek read, starting at the address.
    void DisplayData(const QByteArray& rData, quint32 uiAddress);

    QString GetBoxSerialNumber() const { return strBoxSerialNumber; }
    QComboBox* GetAreaSelector() const { return pAreaSelector; }
    QLineEdit* GetAddressField() const { return pAddressField; }
    QLineEdit* GetLengthField() const { return pLengthField; }
    QTableWidget* GetByteGrid() const { return pByteGrid; }

    // "0x" and the address in lower-case hexadecimal, at least 4 digits.
    static QString RowLabel(quint64 uiAddress);
    // "0x" and the byte in lower-case hexadecimal, 2 digits.
    static QString ByteText(quint8 byte);
    // A hexadecimal number, "0x" in front or not; false when the text is
    // none or does not fit 32 bits.
    static bool ReadHex(const QString& rText, quint32& rValue);

public slots:
    void ReadData();
    void WriteData();
    void Close();

private:
    void Reset();
    // Labels the rows from the address on.
    void LabelRows(quint64 uiAddress);
    // The address field; false (after the warning, the field reset) when
    // it holds no address.
    bool ReadAddress(quint32& rAddress);
    // The length field; false when it holds no number.
    bool ReadLength(quint32& rLength) const;
    int SelectedArea() const;
    static QString AreaName(int area);

    guiSystemDisplay* pOwner;
    QString strBoxSerialNumber;
    QWidget* pVBox = nullptr;
    QComboBox* pAreaSelector = nullptr;
    QLineEdit* pAddressField = nullptr;
    QLineEdit* pLengthField = nullptr;
    QTableWidget* pByteGrid = nullptr;
};

#endif
