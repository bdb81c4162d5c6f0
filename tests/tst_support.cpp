// Product identity and the user configuration file: the built-in values, the
// start-up identity, the logo picture and every way the file can read.
#include <QtTest>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "ProductIdentity.h"
#include "ProductIdentityGui.h"
#include "UserConfigFile.h"
#include "UserConfigHandler.h"

namespace {
// Observed in main before the application exists.
QString g_fontFamilyWithoutApplication = QStringLiteral("not observed");
}

// Tests run in declaration order and share the process-wide identity and the working directory;
// builtInIdentity must run before anything changes them.
class TestSupport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void builtInIdentity();
    void oemIdentityAndLogo();
    void fontWithoutApplication();
    void userConfig_data();
    void userConfig();

private:
    void ResetIdentity();
    void WriteConfig(const QString& rContent, bool bExists);

    // Made the current directory by initTestCase and removed when the test object is destroyed.
    QTemporaryDir workDir;
};

void TestSupport::initTestCase()
{
    QVERIFY(workDir.isValid());
    // Both files are looked up relative to the working directory.
    QVERIFY(QDir::setCurrent(workDir.path()));
    // The configuration file and the logo are both read from this subdirectory.
    QVERIFY(QDir().mkpath(QStringLiteral("Quenvar Config")));
}

// Puts back the values builtInIdentity checks, undoing ApplyOemIdentity between tests. The banner
// file and the font are not touched.
void TestSupport::ResetIdentity()
{
    SetVendorName(QStringLiteral("Tessaline"));
    SetProductName(QStringLiteral("Halvern"));
    SetHelpFile(QStringLiteral("Halvern.pdf"));
    SetLogoFile(QString());
    SetPolicyChangesAllowed(true);
    SetAdvancedConfigAllowed(false);
}

// Runs first: nothing has touched the identity yet.
void TestSupport::builtInIdentity()
{
    QCOMPARE(GetVendorName(), QStringLiteral("Tessaline"));
    QCOMPARE(GetProductName(), QStringLiteral("Halvern"));
    QVERIFY(GetLegalNotice().contains(QStringLiteral("Tessaline")));
    QCOMPARE(GetHelpFile(), QStringLiteral("Halvern.pdf"));
    QCOMPARE(GetBannerFile(), QString());
    QCOMPARE(GetLogoFile(), QString());
    QCOMPARE(GetProductVersion(), QStringLiteral("4.0.0.9"));
    QVERIFY(ArePolicyChangesAllowed());
    QVERIFY(!IsAdvancedConfigAllowed());

    // With no logo path the built-in picture is used.
    const QPixmap logo = GetLogoPixmap();
    // The built-in picture is 600 by 248.
    QCOMPARE(logo.size(), QSize(600, 248));
    const QImage image = logo.toImage();
    // Counts the distinct pixel colours: more than 16 and at most 255 are required.
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    QVERIFY2(colours.size() > 16 && colours.size() <= 255,
             qPrintable(QString::number(colours.size())));
}

void TestSupport::oemIdentityAndLogo()
{
    // Changes vendor, product, help file, font and logo path; with the QApplication made in main,
    // the application font changes too.
    ApplyOemIdentity();
    QCOMPARE(GetVendorName(), QStringLiteral("Tarnwell"));
    QCOMPARE(GetProductName(), QStringLiteral("Quenvar Manager"));
    QVERIFY(GetLegalNotice().contains(QStringLiteral("Tarnwell")));
    QCOMPARE(GetHelpFile(), QStringLiteral("Quenvar.pdf"));
    QCOMPARE(GetFontFamily(), QStringLiteral("Futura Medium"));
    QCOMPARE(QApplication::font().family(), QStringLiteral("Futura Medium"));
    QCOMPARE(GetLogoFile(), QStringLiteral("Quenvar Config/UserLogo.xpm"));
    QCOMPARE(GetBannerFile(), QString());
    QCOMPARE(GetProductVersion(), QStringLiteral("4.0.0.9"));
    QVERIFY(ArePolicyChangesAllowed());
    QVERIFY(!IsAdvancedConfigAllowed());

    // The logo file is missing: a null picture, not the built-in one.
    QVERIFY(!QFile::exists(QStringLiteral("Quenvar Config/UserLogo.xpm")));
    // An empty logo path gives the built-in picture, but a configured path whose file is missing
    // gives a null one.
    QVERIFY(GetLogoPixmap().isNull());

    // Pixel (5, 5) read back in the written colour shows that the file was used; it is removed
    // afterwards so later tests find no logo.
    QImage own(40, 20, QImage::Format_RGB32);
    own.fill(QColor(10, 200, 30));
    QVERIFY(own.save(QStringLiteral("Quenvar Config/UserLogo.xpm"), "XPM"));
    const QPixmap fromFile = GetLogoPixmap();
    QCOMPARE(fromFile.size(), QSize(40, 20));
    QCOMPARE(fromFile.toImage().pixel(5, 5), QColor(10, 200, 30).rgb());
    QVERIFY(QFile::remove(QStringLiteral("Quenvar Config/UserLogo.xpm")));
    ResetIdentity();
}

void TestSupport::fontWithoutApplication()
{
    // The daemon applies the identity without a GUI application: setting the
    // font must do nothing there, and there is no family to read.
    QCOMPARE(g_fontFamilyWithoutApplication, QString());
}

void TestSupport::WriteConfig(const QString& rContent, bool bExists)
{
    const QString path = QString::fromLatin1(UserConfigFilePath);
    // Removes any earlier file, so a row with exists false really finds none.
    QFile::remove(path);
    if (!bExists)
        return;
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(rContent.toUtf8()) >= 0);
}

// status is a bit set: 1 for a missing file, 2 for errors. The "no file" row expects 3, so a
// missing file also sets the error bit. The flag columns are what the manager sees; the daemon
// keeps the built-in flags.
void TestSupport::userConfig_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("productName");
    QTest::addColumn<bool>("policyAllowed");   // in the manager
    QTest::addColumn<bool>("advancedAllowed"); // in the manager
    QTest::addColumn<QString>("errorElement");

    const QString oem = QStringLiteral("Quenvar Manager");
    QTest::newRow("no file") << false << QString() << 3 << oem << true << false << QString();
    QTest::newRow("good file")
        << true
        << "<?xml version=\"1.0\"?>\n<quenvar>\n"
           "  <statusscreentitlebar>Vault Console</statusscreentitlebar>\n"
           "  <allowpolicychanges>false</allowpolicychanges>\n"
           "  <allowadvancedconfig>TRUE</allowadvancedconfig>\n</quenvar>\n"
        << 0 << "Vault Console" << false << true << QString();
    QTest::newRow("title only")
        << true << "<quenvar><statusscreentitlebar>Rack 7</statusscreentitlebar></quenvar>"
        << 0 << "Rack 7" << true << false << QString();
    // An empty title leaves the product name as it was.
    QTest::newRow("empty title")
        << true << "<quenvar><statusscreentitlebar></statusscreentitlebar></quenvar>"
        << 0 << oem << true << false << QString();
    // The reader hands a CDATA section over as a text of its own.
    QTest::newRow("title in pieces, blanks kept")
        << true
        << "<quenvar><statusscreentitlebar> Smith &amp; <![CDATA[Sons]]> </statusscreentitlebar>"
           "</quenvar>"
        << 0 << " Smith & Sons " << true << false << QString();
    // Element names and flag values match in any case, and attributes are ignored.
    QTest::newRow("capitals in names and values, attributes ignored")
        << true
        << "<Quenvar version='2'><AllowAdvancedConfig kind='x'>tRuE</AllowAdvancedConfig>"
           "<ALLOWPOLICYCHANGES>False</ALLOWPOLICYCHANGES></Quenvar>"
        << 0 << oem << false << true << QString();
    // Reading stops at the unknown tag: values before it are kept, and the later advanced flag is
    // never applied. The tag is reported as written.
    QTest::newRow("unknown tag keeps what came before")
        << true
        << "<quenvar><statusscreentitlebar>Early</statusscreentitlebar>"
           "<allowpolicychanges>false</allowpolicychanges><Colour>red</Colour>"
           "<allowadvancedconfig>true</allowadvancedconfig></quenvar>"
        << 2 << "Early" << false << false << "Colour";
    QTest::newRow("unknown root")
        << true << "<config><statusscreentitlebar>Late</statusscreentitlebar></config>"
        << 2 << oem << true << false << "config";
    // Only true and false in some case are taken; "yes" is an error, and the flag read earlier
    // stays.
    QTest::newRow("bad flag value")
        << true
        << "<quenvar><allowadvancedconfig>true</allowadvancedconfig>"
           "<allowpolicychanges>yes</allowpolicychanges></quenvar>"
        << 2 << oem << true << true << "allowpolicychanges";
    // Flag values are not trimmed, unlike the title, whose blanks are kept.
    QTest::newRow("flag with blanks around it")
        << true << "<quenvar><AllowAdvancedConfig> true </AllowAdvancedConfig></quenvar>"
        << 2 << oem << true << false << "AllowAdvancedConfig";
    QTest::newRow("root nested in root")
        << true
        << "<quenvar><quenvar><statusscreentitlebar>Inner</statusscreentitlebar></quenvar>"
           "</quenvar>"
        << 0 << "Inner" << true << false << QString();
    // The inner element's end leaves no current element, so the text after
    // it belongs to nobody.
    QTest::newRow("flag nested in title")
        << true
        << "<quenvar><statusscreentitlebar><allowpolicychanges>false</allowpolicychanges>"
           "Tail</statusscreentitlebar></quenvar>"
        << 0 << oem << false << false << QString();
    // The title read before the parse error is kept, and no element is reported.
    QTest::newRow("not well-formed")
        << true << "<quenvar><statusscreentitlebar>Half</quenvar>"
        << 2 << "Half" << true << false << QString();
    QTest::newRow("empty file") << true << QString() << 2 << oem << true << false << QString();
}

void TestSupport::userConfig()
{
    QFETCH(bool, exists);
    QFETCH(QString, content);
    QFETCH(int, status);
    QFETCH(QString, productName);
    QFETCH(bool, policyAllowed);
    QFETCH(bool, advancedAllowed);
    QFETCH(QString, errorElement);
    WriteConfig(content, exists);

    const QString path = QStringLiteral("Quenvar Config/UserConfig.xml");
    QString consoleMessage;
    QString warning;
    // Bit 1 is tested first, so status 3 gives the missing-file texts. The warning ends with two
    // blanks.
    if (status & 1) {
        consoleMessage = "The file " + path + " is missing. \n";
        warning = "The file " + path + " is missing.  ";
    } else if (status & 2) {
        consoleMessage = "There are errors reading " + path
            + ".  Some of the user defined configuration might not be set.\n";
        warning = "Error discovered in " + path + " file at the tag " + errorElement
            + ", reverting back to Tarnwell defaults.";
    }

    // The daemon: the same identity and title, the flags stay as built in.
    ResetIdentity();
    UserConfigHandler daemonHandler;
    // The false argument keeps the flags as built in, whatever the file says, while the vendor
    // still becomes the one ApplyOemIdentity sets.
    QCOMPARE(ReadUserConfig(daemonHandler, false), status);
    QCOMPARE(GetProductName(), productName);
    QCOMPARE(GetVendorName(), QStringLiteral("Tarnwell"));
    QVERIFY(ArePolicyChangesAllowed());
    QVERIFY(!IsAdvancedConfigAllowed());
    QCOMPARE(UserConfigConsoleMessage(status), consoleMessage);

    // The manager also takes the flags the file gave.
    ResetIdentity();
    UserConfigHandler managerHandler;
    // The true argument also applies the flags from the file.
    QCOMPARE(ReadUserConfig(managerHandler, true), status);
    QCOMPARE(GetProductName(), productName);
    QCOMPARE(ArePolicyChangesAllowed(), policyAllowed);
    QCOMPARE(IsAdvancedConfigAllowed(), advancedAllowed);
    QCOMPARE(managerHandler.GetErrorElement(), errorElement);
    QCOMPARE(UserConfigWarningMessage(status, managerHandler.GetErrorElement()), warning);
}

int main(int argc, char** argv)
{
    // Called before any application exists, so the family read back here is kept for
    // fontWithoutApplication, which expects it to be empty.
    SetFontFamily(QStringLiteral("Courier"));
    g_fontFamilyWithoutApplication = GetFontFamily();
    QApplication app(argc, argv);
    TestSupport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_support.moc"
