#ifndef PRODUCTIDENTITY_H
#define PRODUCTIDENTITY_H

#include <QString>

// The process-wide identity of the product: its names, help file, pictures,
// application font and the two permission flags of the manager. The start-up
// code of the main thread writes these values before any other thread or
// window exists; afterwards they are only read, so they need no lock.

// The logo file that ApplyOemIdentity points at, relative to the working
// directory.
inline constexpr char OemLogoFilePath[] = "Quenvar Config/UserLogo.xpm";

QString GetProductVersion();

QString GetVendorName();
void SetVendorName(const QString& rName);

QString GetProductName();
void SetProductName(const QString& rName);

QString GetLegalNotice();
void SetLegalNotice(const QString& rNotice);

QString GetHelpFile();
void SetHelpFile(const QString& rFile);

// A picture shown in a strip at the top of the main and box windows when set.
QString GetBannerFile();
void SetBannerFile(const QString& rFile);

// Empty means the built-in picture; the GUI library's GetLogoPixmap reads it.
QString GetLogoFile();
void SetLogoFile(const QString& rFile);

// The family of the application font. Fonts belong to the GUI library, which
// installs the access below; a program without it (the daemon) has no
// application font, so the getter gives an empty text and the setter does
// nothing.
QString GetFontFamily();
void SetFontFamily(const QString& rFamily);
using FontFamilyGetter = QString (*)();
using FontFamilySetter = void (*)(const QString&);
void InstallFontFamilyAccess(FontFamilyGetter getter, FontFamilySetter setter);

bool ArePolicyChangesAllowed();
void SetPolicyChangesAllowed(bool bAllowed);

bool IsAdvancedConfigAllowed();
void SetAdvancedConfigAllowed(bool bAllowed);

// Replaces the built-in defaults with the identity both programs run under.
void ApplyOemIdentity();

#endif
