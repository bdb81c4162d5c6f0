/*
 * Carries a firmware request for an attached system. Without a blob, it fills in the version of
 * every box. With a blob, it checks the transmission checksum and then the image's own check word
 * before marking every box with the new version. The blob is owned and deep-copied through the
 * object factory. WriteXML writes the bank number and result attributes on the start tag, then the
 * blob, then the base class's output.
 */
#include "OxMicrocodeCmd.h"

#include "OxBlob.h"
#include "OxBox.h"
#include "OxMicrocodeImage.h"
#include "OxObjectFactory.h"
#include "OxSystem.h"
#include "OxXmlValue.h"
#include "OxXmlWriter.h"

namespace {

// pSystem must be non-null; every box from 0 to GetNumBoxes()-1 gets the same version text.
void SetVersionOfEveryBox(OxSystem* pSystem, const QString& rVersion)
{
    for (uint i = 0; i < pSystem->GetNumBoxes(); ++i)
        pSystem->GetBoxAt(i)->SetMicrocodeVersion0(rVersion);
}

} // namespace

OxMicrocodeCmd::OxMicrocodeCmd() = default;

OxMicrocodeCmd::OxMicrocodeCmd(const OxMicrocodeCmd& rOther)
    : OxCommand(rOther), BankNum(rOther.BankNum)
{
    if (rOther.pBlob)
        pBlob.reset(OxObjectFactory::GetFactory()->CopyBlob(rOther.pBlob.get()));
}

OxMicrocodeCmd& OxMicrocodeCmd::operator=(const OxMicrocodeCmd& rOther)
{
    if (this != &rOther) {
        OxCommand::operator=(rOther);
        BankNum = rOther.BankNum;
        // The old blob is deleted before copying, so a source without a blob leaves this command
        // without one too.
        pBlob.reset();
        if (rOther.pBlob)
            pBlob.reset(OxObjectFactory::GetFactory()->CopyBlob(rOther.pBlob.get()));
    }
    return *this;
}

OxMicrocodeCmd::~OxMicrocodeCmd() = default;

int OxMicrocodeCmd::GetType() const
{
    return OxMicrocodeCmdType;
}

QString OxMicrocodeCmd::GetClassName() const
{
    return QStringLiteral("OxMicrocodeCmd");
}

struct OxMicrocodeCmd::AttributeEntries
{
    using T = OxAttributeTable<OxMicrocodeCmd>;
    using K = OxAttributeKind;
    static constexpr std::array Own{
        // Written unsigned and read signed, so a negative bank does not
        // read back.
        T::Member<K::UInt, &OxMicrocodeCmd::BankNum, &OxXmlValue::ReadInt>(u"BankNum"),
    };
    static constexpr auto Entries = T::Join(Own, ResultAttributes<OxMicrocodeCmd>());
};

QTextStream& OxMicrocodeCmd::WriteXML(QTextStream& rStream)
{
    {
        OxXmlWriter writer(rStream);
        writer.Markup(u"<OxMicrocodeCmd");
        AttributeTable::Write<AttributeEntries::Entries>(writer, *this);
        writer.Markup(u">\n");
    }
    // Only a command holding an image writes a blob element; a version query has none.
    if (pBlob)
        pBlob->WriteXML(rStream);
    OxCommand::WriteXML(rStream);
    rStream << "</OxMicrocodeCmd>\n";
    return rStream;
}

bool OxMicrocodeCmd::ReadAttributes(const QXmlAttributes& rAttributes)
{
    AttributeTable::Read<AttributeEntries::Entries>(*this, rAttributes);
    return true;
}

OxMicrocodeCmd::AttributeTable OxMicrocodeCmd::Attributes()
{
    return AttributeTable(AttributeEntries::Entries);
}

OxCommand::ExecResult OxMicrocodeCmd::ServerSideExecute(OxServerConnex*)
{
    OxObject* pAttached = GetObject();
    // Every path needs a system. Any other attached type, or none at all, fails with
    // ExecMissingObject before the blob is looked at.
    if (!pAttached || pAttached->GetType() != OxSystemType) {
        SetExecInfo(QStringLiteral(
            "OxMicrocodeCmd::ServerSideExecute() - no OxSystem object supplied.\n"));
        return ExecMissingObject;
    }
    OxSystem* pSystem = static_cast<OxSystem*>(pAttached);
    if (!pBlob) {
        SetVersionOfEveryBox(pSystem, QStringLiteral("Sample microcode 1.00"));
        SetExecInfo(QStringLiteral("OxMicrocodeCmd::ServerSideExecute(A)"));
        return ExecSuccess;
    }
    // Two checks run in order: the blob's checksum over what was received, then the image's check
    // word. If either fails, the result is ExecChecksumError and the boxes' versions stay
    // unchanged.
    if (!pBlob->VerifyChecksum()) {
        SetExecInfo(QStringLiteral("OxMicrocodeCmd::ServerSideExecute() - Invalid transmission checksum."));
        return ExecChecksumError;
    }
    if (!VerifyImageChecksum(pBlob->GetData())) {
        SetExecInfo(QStringLiteral("OxMicrocodeCmd::ServerSideExecute() - Invalid microcode checksum."));
        return ExecChecksumError;
    }
    SetVersionOfEveryBox(pSystem, QStringLiteral("New microcode"));
    // The blob is dropped after the install, so the reply written by WriteXML carries no image.
    pBlob.reset();
    SetExecInfo(QStringLiteral("OxMicrocodeCmd::ServerSideExecute(B)"));
    return ExecSuccess;
}

bool OxMicrocodeCmd::LoadMicrocodeFile(const QString& rPath)
{
    // A blob is made on the first load; later loads reuse it.
    if (!pBlob)
        pBlob.reset(OxObjectFactory::GetFactory()->CreateBlob());
    return pBlob->LoadFile(rPath);
}

bool OxMicrocodeCmd::VerifyImageChecksum(const QByteArray& rImage)
{
    // The size check comes first, so a short image is refused instead of being summed over a
    // partial range or read for a missing check word.
    if (!OxMicrocodeImage::IsValidSize(rImage))
        return false;
    return OxMicrocodeImage::ReadCheckWord(rImage)
           == OxMicrocodeImage::CheckWordFor(OxMicrocodeImage::ByteSum24(rImage));
}

bool OxMicrocodeCmd::VerifyProductID(const QByteArray& rImage)
{
    // ReadModelWord gives -1 for a short image, which matches neither 0 nor the chip model, so the
    // result is false.
    const int model = OxMicrocodeImage::ReadModelWord(rImage);
    return model == 0 || model == OxMicrocodeImage::ChipModel;
}

bool OxMicrocodeCmd::VerifyAttachedImage()
{
    if (!pBlob)
        return false;
    return VerifyImageChecksum(pBlob->GetData());
}

OxBlob* OxMicrocodeCmd::GetBlob() const
{
    return pBlob.get();
}

void OxMicrocodeCmd::SetBlob(OxBlob* pNewBlob)
{
    // Passing the held blob again does nothing; resetting a unique pointer to its own pointer
    // would delete it.
    if (pNewBlob != pBlob.get())
        pBlob.reset(pNewBlob);
}

bool OxMicrocodeCmd::NeedsPassword() const
{
    // Only an image plus an attached system counts as an install; a version query, or a blob
    // without a system, needs no password.
    return pBlob && GetObject() && GetObject()->GetType() == OxSystemType;
}
