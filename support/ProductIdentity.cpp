/*
 * Keeps the product identity in file-local globals behind plain getter and setter pairs. The font
 * family is the one value not stored here: it is forwarded to the installed getter and setter, so
 * with none installed it reads empty and writes are dropped. ApplyOemIdentity writes the names,
 * help file, font and logo through the same setters, so it replaces whatever those held before. It
 * leaves the banner, both permission flags and the version as they were.
 */
#include "ProductIdentity.h"

namespace {

// Built when the static data are initialised, in this order, and kept for the
// whole run.
QString g_strVendorName = QStringLiteral("Tessaline");
QString g_strProductName = QStringLiteral("Halvern");
QString g_strLegalNotice = QStringLiteral("Copyright (C) Tessaline. All rights reserved.");
QString g_strHelpFile = QStringLiteral("Halvern.pdf");
QString g_strBannerFile;
QString g_strLogoFile;
// Fixed when the program is built; it is the only value here without a setter.
const QString g_strProductVersion = QStringLiteral(QUENVAR_VERSION);

bool g_bPolicyChangesAllowed = true;
bool g_bAdvancedConfigAllowed = false;

FontFamilyGetter g_pFontFamilyGetter = nullptr;
FontFamilySetter g_pFontFamilySetter = nullptr;

} // namespace

QString GetProductVersion()
{
    return g_strProductVersion;
}

QString GetVendorName()
{
    return g_strVendorName;
}

void SetVendorName(const QString& rName)
{
    g_strVendorName = rName;
}

QString GetProductName()
{
    return g_strProductName;
}

void SetProductName(const QString& rName)
{
    g_strProductName = rName;
}

QString GetLegalNotice()
{
    return g_strLegalNotice;
}

void SetLegalNotice(const QString& rNotice)
{
    g_strLegalNotice = rNotice;
}

QString GetHelpFile()
{
    return g_strHelpFile;
}

void SetHelpFile(const QString& rFile)
{
    g_strHelpFile = rFile;
}

QString GetBannerFile()
{
    return g_strBannerFile;
}

void SetBannerFile(const QString& rFile)
{
    g_strBannerFile = rFile;
}

QString GetLogoFile()
{
    return g_strLogoFile;
}

void SetLogoFile(const QString& rFile)
{
    g_strLogoFile = rFile;
}

QString GetFontFamily()
{
    return g_pFontFamilyGetter ? g_pFontFamilyGetter() : QString();
}

void SetFontFamily(const QString& rFamily)
{
    if (g_pFontFamilySetter)
        g_pFontFamilySetter(rFamily);
}

// Each pointer is checked separately when it is used, so a getter without a setter can read the
// family but never change it.
void InstallFontFamilyAccess(FontFamilyGetter getter, FontFamilySetter setter)
{
    g_pFontFamilyGetter = getter;
    g_pFontFamilySetter = setter;
}

bool ArePolicyChangesAllowed()
{
    return g_bPolicyChangesAllowed;
}

void SetPolicyChangesAllowed(bool bAllowed)
{
    g_bPolicyChangesAllowed = bAllowed;
}

bool IsAdvancedConfigAllowed()
{
    return g_bAdvancedConfigAllowed;
}

void SetAdvancedConfigAllowed(bool bAllowed)
{
    g_bAdvancedConfigAllowed = bAllowed;
}

void ApplyOemIdentity()
{
    SetVendorName(QStringLiteral("Tarnwell"));
    SetProductName(QStringLiteral("Quenvar Manager"));
    SetLegalNotice(QStringLiteral("Copyright (C) Tarnwell. All rights reserved."));
    SetHelpFile(QStringLiteral("Quenvar.pdf"));
    // Takes effect only if InstallFontFamilyAccess ran earlier; otherwise this call does nothing.
    SetFontFamily(QStringLiteral("Futura Medium"));
    SetLogoFile(QString::fromLatin1(OemLogoFilePath));
}
