#ifndef OXBLOB_H
#define OXBLOB_H

#include "OxAttributeTable.h"
#include "OxObject.h"

#include <QByteArray>

// Binary data inside the XML vocabulary (firmware images):
// written as Base64 text in Data elements of 200 characters with a CRC-16
// of the data; received text is decoded only when the data is asked for.
class OxBlob : public OxObject
{
public:
    // The longest text a received blob keeps: the Base64 form of the
    // largest firmware image (65539 bytes).
    static constexpr quint32 MaxTextSize = 87388;

    OxBlob();
    OxBlob(const OxBlob& rOther);
    ~OxBlob() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    using AttributeTable = OxAttributeTable<OxBlob>;
    // The attributes of the blob's start tag.
    static AttributeTable Attributes();
    bool StartSubElement(const QString& rQName, const QXmlAttributes& rAttributes) override;
    virtual QByteArray GetData();
    virtual bool SetData(const QByteArray& rData);
    virtual bool LoadFile(const QString& rPath);
    virtual quint64 GetChecksum() const;
    // Whether the received data matches the checksum that came with it.
    virtual bool VerifyChecksum();

    bool EncodeBase64();
    bool DecodeBase64();

private:
    // The entries of the attribute table.
    struct AttributeEntries;

    // The announced size of received text.
    void ReadTextSize(quint32 uiSize);

    QByteArray data;
    QByteArray text;
    quint32 TextSize = 0;
    quint64 checksum = 0;
    quint32 uiReceivePosition = 0;
};

#endif
