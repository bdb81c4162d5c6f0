#ifndef OXPEEKPOKECMD_H
#define OXPEEKPOKECMD_H

#include "OxCommand.h"

#include <QByteArray>

// Reads (peek) or writes (poke) a stretch of one memory area of the chip in
// one box. The bytes travel as hexadecimal text in Data child elements of
// at most 200 bytes each.
class OxPeekPokeCmd : public OxCommand
{
public:
    // The most bytes one peek or poke moves; a Length from outside above it
    // is kept (so the daemon refuses it) but no data is made for it.
    static constexpr int MaxLength = 512;
    static constexpr int BytesPerDataElement = 200;

    OxPeekPokeCmd() = default;
    OxPeekPokeCmd(const OxPeekPokeCmd& rOther) = default;
    OxPeekPokeCmd& operator=(const OxPeekPokeCmd& rOther) = default;
    ~OxPeekPokeCmd() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    using AttributeTable = OxAttributeTable<OxPeekPokeCmd>;
    // The attributes of the command's start tag.
    static AttributeTable Attributes();
    bool StartSubElement(const QString& rQName, const QXmlAttributes& rAttributes) override;
    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
    // Reading chip memory as much as writing it.
    bool NeedsPassword() const override;

    QByteArray GetData() const { return Data; }
    void SetData(const QByteArray& rData);
    bool GetReadOp() const { return ReadOp; }
    void SetReadOp(bool bRead) { ReadOp = bRead; }
    QString GetBoxSN() const { return BoxSN; }
    void SetBoxSN(const QString& rSerialNumber) { BoxSN = rSerialNumber; }
    // 0 EEPROM bank 0, 1 data area, 2 SCP area, 3 EEPROM bank 1; 4 none.
    int GetAddressMode() const { return AddressMode; }
    void SetAddressMode(int mode) { AddressMode = mode; }
    int GetAddress() const { return iAddress; }
    void SetAddress(int address) { iAddress = address; }
    int GetLength() const { return iLength; }
    void SetLength(int length) { iLength = length; }

protected:
    // Makes the data iLength bytes long when that is a length a peek or
    // poke may have; received bytes beyond the data are dropped.
    void SizeDataToLength();
    // A box named by a tag: the bytes of its Data elements start again.
    void ReadBoxSN(const QString& rSerialNumber);
    // A length named by a tag: the data is sized to it.
    void ReadLength(int length);

    QByteArray Data;
    bool ReadOp = true;
    QString BoxSN;
    int AddressMode = 4;
    int iAddress = -1;
    int iLength = -1;
    int ReceivePosition = 0;

private:
    // The entries of the attribute table.
    struct AttributeEntries;
};

#endif
