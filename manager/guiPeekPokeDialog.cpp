#include "guiPeekPokeDialog.h"

#include "ProductIdentity.h"

guiPeekPokeDialog::guiPeekPokeDialog(guiSystemDisplay* pOwner, const QString& rBoxSerialNumber)
    : QDialog(nullptr), pOwner(pOwner), strBoxSerialNumber(rBoxSerialNumber)
{
    setObjectName(QStringLiteral("PeekPoke Dialog"));
    setModal(false);
    setWindowTitle(GetProductName());
    resize(500, 500);
}

guiPeekPokeDialog::~guiPeekPokeDialog() = default;

void guiPeekPokeDialog::DisplayData(const QByteArray&, quint32)
{
}
