/*
 * Builds a non-modal dialog that peeks and pokes chip memory of one box, named by its serial
 * number. Read and Write parse the hexadecimal address, the decimal length and the selected area,
 * then pass them to the owning guiSystemDisplay. Write also parses each grid cell as a hexadecimal
 * byte and asks for confirmation first. A peek's answer arrives later through DisplayData, which
 * relabels the rows from the returned address and fills the grid. The grid gets all NumRows by
 * NumColumns items once, in the constructor, and every later method uses those items without a
 * null check.
 */
#include "guiPeekPokeDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ProductIdentity.h"
#include "guiColoredTableItem.h"
#include "guiLayoutHelpers.h"
#include "guiMessageBoxes.h"
#include "guiRangeValidator.h"
#include "guiSystemDisplay.h"
#include "guiWidgetHelpers.h"

namespace {

constexpr int ColumnWidth = 50;

} // namespace

// The dialog has no Qt parent, so it is its own top-level window; pOwner is used only to send
// requests.
guiPeekPokeDialog::guiPeekPokeDialog(guiSystemDisplay* pOwner, const QString& rBoxSerialNumber)
    : QDialog(nullptr), pOwner(pOwner), strBoxSerialNumber(rBoxSerialNumber)
{
    setObjectName(QStringLiteral("PeekPoke Dialog"));
    setModal(false);
    setWindowTitle(ProductCaption());

    QVBoxLayout* pColumn = nullptr;
    pVBox = CoverWithVBox(this, 15, &pColumn);

    auto* pTitle = new QLabel(tr("Peek/Poke at ") + GetProductName() + QStringLiteral("#")
                                  + strBoxSerialNumber,
                              pVBox);
    pTitle->setObjectName(QStringLiteral("title"));
    SetFontPointSize(pTitle, 14);
    pColumn->addWidget(pTitle);

    auto* pFieldRow = new QHBoxLayout;
    pAreaSelector = new QComboBox(pVBox);
    pAreaSelector->setObjectName(QStringLiteral("Combo box"));
    // The item order must match the Area enum, because SelectedArea passes the index on as the
    // area number.
    pAreaSelector->addItems(
        {tr("Eprom 0 Bank"), tr("Data Area"), tr("Scp Area"), tr("Eprom 1 Area")});
    pFieldRow->addWidget(pAreaSelector);
    pFieldRow->addWidget(new QLabel(pVBox));
    pFieldRow->addWidget(new QLabel(tr("Address:"), pVBox));
    pAddressField = new QLineEdit(pVBox);
    pAddressField->setObjectName(QStringLiteral("Address field"));
    pFieldRow->addWidget(pAddressField);
    pFieldRow->addWidget(new QLabel(pVBox));
    pFieldRow->addWidget(new QLabel(tr("Length:"), pVBox));
    pLengthField = new QLineEdit(pVBox);
    pLengthField->setObjectName(QStringLiteral("Length field"));
    // The validator bounds typing to 0..MaxLength; WriteData still checks the bound again.
    pLengthField->setValidator(new guiRangeValidator(0, MaxLength, pLengthField));
    pFieldRow->addWidget(pLengthField);
    pColumn->addLayout(pFieldRow);

    pByteGrid = new QTableWidget(NumRows, NumColumns, pVBox);
    pByteGrid->setObjectName(QStringLiteral("byte grid"));
    QStringList columnLabels;
    for (int column = 0; column < NumColumns; ++column)
        columnLabels.append(QString::number(column));
    pByteGrid->setHorizontalHeaderLabels(columnLabels);
    pByteGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    pByteGrid->horizontalHeader()->setDefaultSectionSize(ColumnWidth);
    pByteGrid->setEditTriggers(QAbstractItemView::AnyKeyPressed
                               | QAbstractItemView::DoubleClicked
                               | QAbstractItemView::EditKeyPressed);
    for (int row = 0; row < NumRows; ++row) {
        for (int column = 0; column < NumColumns; ++column)
            pByteGrid->setItem(row, column,
                               new guiColoredTableItem(guiColoredTableItem::OnTyping));
    }
    pColumn->addWidget(pByteGrid, 1);
    pColumn->addWidget(new QLabel(pVBox));

    QHBoxLayout* pButtonRow = AddButtonRow(pColumn, pVBox, 10);
    QPushButton* pRead = AddFixedButton(pButtonRow, pVBox, tr("Read"));
    QPushButton* pWrite = AddFixedButton(pButtonRow, pVBox, tr("Write"));
    QPushButton* pClose = AddFixedButton(pButtonRow, pVBox, tr("Close"));
    // Without auto-default, pressing Enter in a field or cell does not set off Read, Write or
    // Close.
    for (QPushButton* pButton : {pRead, pWrite, pClose})
        pButton->setAutoDefault(false);
    connect(pRead, &QPushButton::clicked, this, &guiPeekPokeDialog::ReadData);
    connect(pWrite, &QPushButton::clicked, this, &guiPeekPokeDialog::WriteData);
    connect(pClose, &QPushButton::clicked, this, &guiPeekPokeDialog::Close);

    // Reset needs the fields and every grid item created above.
    Reset();
    resize(500, 500);
}

guiPeekPokeDialog::~guiPeekPokeDialog() = default;

QString guiPeekPokeDialog::RowLabel(quint64 uiAddress)
{
    // Example: 0x1f8 gives "0x01f8"; 0x12345 gives "0x12345", because 4 is only a minimum width.
    return QStringLiteral("0x") + QStringLiteral("%1").arg(uiAddress, 4, 16, QLatin1Char('0'));
}

QString guiPeekPokeDialog::ByteText(quint8 byte)
{
    // The byte is cast to uint so that arg formats it as a number rather than as a character; 10
    // gives "0x0a".
    return QStringLiteral("0x") + QStringLiteral("%1").arg(static_cast<uint>(byte), 2, 16, QLatin1Char('0'));
}

bool guiPeekPokeDialog::ReadHex(const QString& rText, quint32& rValue)
{
    QString digits = rText.trimmed();
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        digits = digits.mid(2);
    // Digits only: no sign, no second prefix, no blanks inside.
    if (digits.isEmpty())
        return false;
    // Examples: " 0x1F " gives 31; "0x" is empty after the prefix; "0x0x1" and "1 2" hold
    // characters that are not hex digits, so all three return false.
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        const bool bHexDigit = (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')
                               || (u >= u'A' && u <= u'F');
        if (!bHexDigit)
            return false;
    }
    bool bOk = false;
    // More than eight significant hex digits make toUInt fail, so a value above 32 bits is refused
    // instead of being cut.
    const uint value = digits.toUInt(&bOk, 16);
    if (!bOk)
        return false;
    rValue = value;
    return true;
}

void guiPeekPokeDialog::Reset()
{
    pAddressField->setText(QStringLiteral("0x0"));
    pLengthField->setText(QStringLiteral("0"));
    LabelRows(0);
    for (int row = 0; row < NumRows; ++row) {
        for (int column = 0; column < NumColumns; ++column)
            pByteGrid->item(row, column)->setText(QStringLiteral("0x0"));
    }
}

void guiPeekPokeDialog::LabelRows(quint64 uiAddress)
{
    QStringList labels;
    for (int row = 0; row < NumRows; ++row)
        labels.append(RowLabel(uiAddress + static_cast<quint64>(NumColumns) * row));
    pByteGrid->setVerticalHeaderLabels(labels);
}

bool guiPeekPokeDialog::ReadAddress(quint32& rAddress)
{
    // An address beyond 32 bits would be cut to another, valid one: it is
    // refused like any other text that is no address.
    if (ReadHex(pAddressField->text(), rAddress))
        return true;
    ShowModalWarning(this, tr("The address is invalid.  Reset to 0"));
    pAddressField->setText(QStringLiteral("0x0"));
    return false;
}

bool guiPeekPokeDialog::ReadLength(quint32& rLength) const
{
    bool bOk = false;
    // The length is decimal, unlike the address. Empty text fails here, and no bound is applied;
    // WriteData applies its own.
    rLength = pLengthField->text().toUInt(&bOk, 10);
    return bOk;
}

int guiPeekPokeDialog::SelectedArea() const
{
    const int index = pAreaSelector->currentIndex();
    // An empty selector (index -1) maps to NoArea.
    return index >= EpromBank0 && index <= EpromBank1 ? index : NoArea;
}

QString guiPeekPokeDialog::AreaName(int area)
{
    switch (area) {
    case EpromBank0: return tr("Eprom Bank #0?");
    case DataArea: return tr("Data Mode?");
    case ScpArea: return tr("Scp Mode?");
    case EpromBank1: return tr("Eprom Bank #1?");
    default: return tr("Unknown Mode?");
    }
}

void guiPeekPokeDialog::ReadData()
{
    quint32 address = 0;
    quint32 length = 0;
    // The length is read only when the address is valid. A bad address warns and resets the field;
    // a bad length returns with no warning.
    if (!ReadAddress(address) || !ReadLength(length))
        return;
    const int area = SelectedArea();
    if (area == NoArea)
        return;
    // Sends the request and returns at once; the bytes come back later through DisplayData, with
    // this dialog passed so the answer can reach it.
    pOwner->PeekBoxMemory(this, strBoxSerialNumber, area, address, length);
}

void guiPeekPokeDialog::WriteData()
{
    quint32 address = 0;
    quint32 length = 0;
    if (!ReadAddress(address) || !ReadLength(length))
        return;
    if (length == 0) {
        ShowModalWarning(this, tr("The length is 0, so no data to write."));
        return;
    }
    // The grid holds no more bytes than this.
    if (length > static_cast<quint32>(MaxLength))
        return;
    const int area = SelectedArea();
    if (area == NoArea)
        return;

    QByteArray bytes;
    bytes.reserve(static_cast<int>(length));
    // Byte j sits in row j / 8 and column j % 8, so byte 10 is at (1, 2), the place any warning
    // names.
    for (int j = 0; j < static_cast<int>(length); ++j) {
        const int row = j / NumColumns;
        const int column = j % NumColumns;
        const QString place = QString::number(row) + QStringLiteral(", ") + QString::number(column);
        quint32 value = 0;
        if (!ReadHex(pByteGrid->item(row, column)->text(), value)) {
            ShowModalWarning(this, tr("Unable to convert the text at (") + place
                                       + tr(") to an hexidecimal byte"));
            return;
        }
        // A cell such as "0x100" parses but is 256, so it is refused; each byte must be
        // 0x00..0xff.
        if (value >= 256) {
            ShowModalWarning(this, tr("The value at (") + place
                                       + tr(") is too big (1 byte of data allowed)"));
            return;
        }
        // The cast keeps the bit pattern, so 0xff is stored as the char -1 and sent as the byte
        // 0xff.
        bytes.append(static_cast<char>(value));
    }

    // Only a yes sends the write; a no returns with nothing sent.
    if (!AskYesNo(this, tr("Do you really want to write ") + QString::number(length)
                            + tr(" bytes at address 0x") + QString::number(address, 16)
                            + tr(" at address mode = ") + AreaName(area)))
        return;
    pOwner->PokeBoxMemory(strBoxSerialNumber, area, address, length, bytes);
}

void guiPeekPokeDialog::DisplayData(const QByteArray& rData, quint32 uiAddress)
{
    if (rData.isEmpty())
        return;
    // The grid shows one block; more than that is not shown.
    const int count = qMin(static_cast<int>(rData.size()), MaxLength);
    LabelRows(uiAddress);
    // The fields are set to the block now shown, so pressing Read again reads the same block.
    pAddressField->setText(QStringLiteral("0x") + QString::number(uiAddress, 16));
    pLengthField->setText(QString::number(count));
    for (int j = 0; j < MaxLength; ++j) {
        QTableWidgetItem* pItem = pByteGrid->item(j / NumColumns, j % NumColumns);
        // Cells past count are blanked so that bytes from an earlier read do not stay. A blank
        // cell fails ReadHex if a later write includes it.
        pItem->setText(j < count ? ByteText(static_cast<quint8>(rData.at(j))) : QString());
    }
}

void guiPeekPokeDialog::Close()
{
    // Only hides the dialog, so its fields and grid are kept for when it is shown again.
    hide();
}
