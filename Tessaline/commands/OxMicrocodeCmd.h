#ifndef OXMICROCODECMD_H
#define OXMICROCODECMD_H

#include "OxCommand.h"

#include <QByteArray>

#include <memory>

class OxBlob;

// Without an image: asks for the firmware versions of every box of the
// attached system. With an image (in a blob): asks to write it into one of
// the two EEPROM banks of those boxes. Also holds the checks that decide
// whether bytes are an acceptable firmware image (OxMicrocodeImage).
class OxMicrocodeCmd : public OxCommand
{
public:
    OxMicrocodeCmd();
    // Deep-copies the blob through the object factory.
    OxMicrocodeCmd(const OxMicrocodeCmd& rOther);
    OxMicrocodeCmd& operator=(const OxMicrocodeCmd& rOther);
    ~OxMicrocodeCmd() override;

    int GetType() const override;
    QString GetClassName() const override;
    QTextStream& WriteXML(QTextStream& rStream) override;
    bool ReadAttributes(const QXmlAttributes& rAttributes) override;
    using AttributeTable = OxAttributeTable<OxMicrocodeCmd>;
    // The attributes of the command's start tag.
    static AttributeTable Attributes();
    ExecResult ServerSideExecute(OxServerConnex* pConnection) override;
    // An install: an image for the boxes of a system; a version query is free.
    bool NeedsPassword() const override;

    // Loads the whole file into the blob (made when there is none); false
    // when the file cannot be opened.
    virtual bool LoadMicrocodeFile(const QString& rPath);
    // Size, byte sum and check word of an image.
    virtual bool VerifyImageChecksum(const QByteArray& rImage);
    // The model word is 0 or the chip model.
    virtual bool VerifyProductID(const QByteArray& rImage);

    // The image check on the blob's data; false without a blob.
    bool VerifyAttachedImage();
    OxBlob* GetBlob() const;
    // The command owns the blob from now on; a different blob it held
    // before is deleted.
    void SetBlob(OxBlob* pNewBlob);
    int GetBankNum() const { return BankNum; }
    void SetBankNum(int bank) { BankNum = bank; }

protected:
    std::unique_ptr<OxBlob> pBlob;
    int BankNum = 0;

private:
    // The entries of the attribute table.
    struct AttributeEntries;
};

#endif
