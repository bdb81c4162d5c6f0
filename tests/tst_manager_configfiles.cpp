// Box configuration files and copies of other boxes' layouts in the box
// configuration window: saving, reading hostile files, the box chooser.

#include <QtTest>

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>

#include "ConfigFixture.h"
#include "ModalBoxDriver.h"
#include "OxBox.h"
#include "OxLogicalVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "OxSystem.h"
#include "OxXmlProcessor.h"
#include "ProductIdentity.h"
#include "guiBoxConfigWindow.h"
#include "guiConfig.h"
#include "guiListOfBoxes.h"
#include "guiPeekPokeDialog.h"
#include "guiPolicyConfirm.h"

using namespace ConfigFixture;

namespace {

// Answers a file dialog with the path, as a user typing it would.
void ChooseFile(ModalBoxDriver& rDriver, const QString& rPath, const QString& rCaption = QString())
{
    // The handler is queued on the driver and runs when the next modal box opens; QVERIFY2 returns
    // from the lambda and fails the case if that box is not a file dialog. An empty caption skips
    // the title check, so callers pass one only where the title matters.
    rDriver.Then([rPath, rCaption](QWidget* pBox) {
        auto* pDialog = qobject_cast<QFileDialog*>(pBox);
        QVERIFY2(pDialog, "a file dialog was expected");
        if (!rCaption.isEmpty())
            QCOMPARE(pDialog->windowTitle(), rCaption);
        pDialog->selectFile(rPath);
        static_cast<QDialog*>(pDialog)->accept();
    });
}

// Serialises the box through its own WriteXML into a string and returns it as UTF-8. The cases use
// this both as the content a save must produce and as the content of files they later read back.
QByteArray BoxText(OxBox* pBox)
{
    QString text;
    QTextStream stream(&text);
    pBox->WriteXML(stream);
    stream.flush();
    return text.toUtf8();
}

// True only when the open succeeds and every byte is written. Empty content writes 0 of 0 bytes
// and still counts as success, which the "empty" row of readHostileFiles relies on. QFile closes
// the file when it goes out of scope.
bool WriteFile(const QString& rPath, const QByteArray& rContent)
{
    QFile file(rPath);
    return file.open(QIODevice::WriteOnly) && file.write(rContent) == rContent.size();
}

// An unopenable file and an empty file both give an empty array, so callers compare against known
// non-empty content.
QByteArray ReadFile(const QString& rPath)
{
    QFile file(rPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The objects a file holds, as the reader makes them.
QList<int> SentenceTypes(const QString& rPath)
{
    // Each object the reader emits is put into a unique_ptr at once, so it is deleted right after
    // its type is recorded. A null object is recorded as -1, so a file that makes nothing has an
    // empty list and one that makes a null object has {-1}.
    QList<int> types;
    OxXmlProcessor reader;
    QObject::connect(&reader, &OxXmlProcessor::SentenceReady, [&types](OxObject* pObject) {
        const std::unique_ptr<OxObject> pOwned(pObject);
        types.append(pObject ? pObject->GetType() : -1);
    });
    reader.ParseFile(rPath);
    return types;
}

// The warning expected for a file that exists but cannot be taken in. readHostileFiles and
// readVanishedFile compare whole strings, so this text must match the editor's message exactly.
QString ReadingProblem(const QString& rPath)
{
    return QStringLiteral("There was a problem reading the XML configuration file '") + rPath
           + QStringLiteral("'.");
}

} // namespace

// QtTest runs initTestCase once, then init before each of the remaining slots in the order they
// are declared. readHostileFiles runs once for each row that readHostileFiles_data adds.
class TestManagerConfigFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void saveAppendsTheExtension();
    void saveAsksBeforeReplacing();
    void saveFailureLeavesNoFile();
    void saveWithoutWorkingCopy();
    void readBoxFile();
    void readAsksAboutChanges();
    void readOtherDrives();
    void readHostileFiles_data();
    void readHostileFiles();
    void readVanishedFile();
    void chooserListsTheOtherBoxes();
    void copyOtherConfiguration();
    void copyWithOneBox();
    void peekPokeWindowStartsCleared();
};

void TestManagerConfigFiles::initTestCase()
{
    // These settings are made once and hold for every case.
    ApplyOemIdentity();
    InstallPolicyConfirmHandler();
    guiSystemDisplay::ResetFirstRefusal();
    SetAdvancedConfigAllowed(true);
}

void TestManagerConfigFiles::init()
{
    // Non-modal boxes left by an earlier case do not count.
    TakeMessageBoxes(QStringLiteral("warning box"));
    // The boxes these calls take are discarded, so each case sees only the non-modal messages that
    // it causes itself.
    TakeMessageBoxes(QStringLiteral("info box"));
}

void TestManagerConfigFiles::saveAppendsTheExtension()
{
    QTemporaryDir dir;
    ModalBoxDriver driver;
    Session session;
    // Five 500-unit drives with the SAFE layout give the working copy real content to write.
    auto pBox = DaemonBox({500, 500, 500, 500, 500});
    LayOut(pBox.get(), OxPolicy::VolumeSafe);
    QVERIFY(session.Start(std::move(pBox)));

    // The handler must be queued before SaveToFile, because SaveToFile opens the dialog modally
    // and does not return until the dialog closes. The typed name "box1" has no dot, so ".xml" is
    // added.
    ChooseFile(driver, dir.filePath(QStringLiteral("box1")),
               QStringLiteral("Specify a Configuration File"));
    session.Editor()->SaveToFile();
    QCOMPARE(driver.Seen(), QStringList{QStringLiteral("Specify a Configuration File")});
    const QString saved = dir.filePath(QStringLiteral("box1.xml"));
    QVERIFY(QFileInfo::exists(saved));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("box1"))));
    const QByteArray content = ReadFile(saved);
    QVERIFY(content.contains("<OxBox "));
    QVERIFY(content.contains("</OxBox>"));
    // The file must hold exactly the working copy's XML, and it must read back as a single box
    // object.
    QCOMPARE(content, BoxText(session.Working()));
    QCOMPARE(SentenceTypes(saved), QList<int>{OxBoxType});

    // A dot anywhere in the path, a folder's included, keeps the name.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("conf.d")));
    // "conf.d" puts a dot in the path but not in the file name. The saved file keeps the name as
    // typed, so the test for a dot looks at the whole path.
    const QString dotted = dir.filePath(QStringLiteral("conf.d/box1"));
    ChooseFile(driver, dotted);
    session.Editor()->SaveToFile();
    QVERIFY(QFileInfo::exists(dotted));
    QVERIFY(!QFileInfo::exists(dotted + QStringLiteral(".xml")));
    // No box was left open and nothing else was said.
    QCOMPARE(driver.Seen().size(), 2);
    QCOMPARE(TakeMessageBoxes(QStringLiteral("warning box")), QStringList());
}

void TestManagerConfigFiles::saveAsksBeforeReplacing()
{
    QTemporaryDir dir;
    ModalBoxDriver driver;
    Session session;
    QVERIFY(session.Start(DaemonBox({500, 500, 500, 500, 500})));
    const QString target = dir.filePath(QStringLiteral("box1.xml"));
    QVERIFY(WriteFile(target, "old"));

    // The name the user typed gets ".xml"; the file that would go is asked
    // about.
    ChooseFile(driver, dir.filePath(QStringLiteral("box1")));
    // Handlers run in the order they are queued: the first answers the file dialog and the second
    // answers the replace question. Seen().value(1) is therefore the text of that question.
    driver.ThenClick(QStringLiteral("No"));
    session.Editor()->SaveToFile();
    QCOMPARE(driver.Seen().value(1), QStringLiteral("The file '") + target
                                         + QStringLiteral("' already exists.\nDo you want to "
                                                          "replace it?"));
    // Answering No must leave the old content untouched.
    QCOMPARE(ReadFile(target), QByteArray("old"));

    // The path already ends in ".xml" and is used as typed. Each round shows a file dialog and a
    // question, so two rounds make four boxes.
    ChooseFile(driver, target);
    driver.ThenClick(QStringLiteral("Yes"));
    session.Editor()->SaveToFile();
    QCOMPARE(driver.Seen().size(), 4);
    QCOMPARE(ReadFile(target), BoxText(session.Working()));
}

void TestManagerConfigFiles::saveFailureLeavesNoFile()
{
    // The tests may run as root, whom a read-only folder does not stop; a
    // path that leads through a regular file fails for everyone.
    QTemporaryDir dir;
    ModalBoxDriver driver;
    Session session;
    QVERIFY(session.Start(DaemonBox({500, 500, 500, 500, 500})));
    QVERIFY(WriteFile(dir.filePath(QStringLiteral("plain.txt")), "not a folder"));
    // "plain.txt/box1" has a dot in the path, so no ".xml" is added and the error names the path
    // exactly as chosen.
    const QString target = dir.filePath(QStringLiteral("plain.txt/box1"));
    ChooseFile(driver, target);
    driver.ThenClick(QStringLiteral("OK"));
    session.Editor()->SaveToFile();
    QCOMPARE(driver.Seen().value(1), QStringLiteral("Unable to open file '") + target
                                         + QStringLiteral("' to save configuration.  Abort"));
    QCOMPARE(driver.SeenCaptions().value(1), GetProductName());
    // The folder must still hold only plain.txt, with no partial or hidden temporary file, and
    // plain.txt must keep its content.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("plain.txt")});
    QCOMPARE(ReadFile(dir.filePath(QStringLiteral("plain.txt"))), QByteArray("not a folder"));
}

void TestManagerConfigFiles::saveWithoutWorkingCopy()
{
    ModalBoxDriver driver;
    Session session;
    QVERIFY(session.Start(DaemonBox({500, 500, 500, 500, 500})));
    // Choosing a policy and then committing puts the editor into its transitional state. In that
    // state SaveToFile refuses with one message and shows no file dialog.
    session.Policy("Adv Big")->click();
    session.Editor()->CommitConfig();
    QVERIFY(session.Editor()->GetIsTransitionalState());
    driver.ThenClick(QStringLiteral("OK"));
    session.Editor()->SaveToFile();
    QCOMPARE(driver.Seen(), QStringList{QStringLiteral("There is no data to write to a file.  "
                                                       "Abort.")});
}

void TestManagerConfigFiles::readBoxFile()
{
    QTemporaryDir dir;
    ModalBoxDriver driver;
    Session session;
    QVERIFY(session.Start(DaemonBox({500, 500, 500, 500, 500})));
    // The session starts from an empty five-drive box. The file holds the same five drives laid
    // out SAFE, so the serial numbers match and no question is asked.
    auto pSaved = DaemonBox({500, 500, 500, 500, 500});
    LayOut(pSaved.get(), OxPolicy::VolumeSafe);
    const QString path = dir.filePath(QStringLiteral("safe.xml"));
    QVERIFY(WriteFile(path, BoxText(pSaved.get())));

    ChooseFile(driver, path, QStringLiteral("Select a Configuration File"));
    session.Editor()->ReadFromFile();
    QCOMPARE(driver.Seen().size(), 1);
    QCOMPARE(session.Editor()->GetFileName(), path);
    // The success note is a non-modal info box, so the driver sees only the file dialog and the
    // note is collected separately.
    QCOMPARE(TakeMessageBoxes(QStringLiteral("info box")),
             QStringList{QStringLiteral("The configuration file '") + path
                         + QStringLiteral("'\nhas been sucessfully read in.\n")});
    QCOMPARE(session.Rows(), (QStringList{QStringLiteral("Volume 0/SAFE/250"),
                                          QStringLiteral("Volume 1/SAFE/250")}));
    // A layout read from a file counts as an unapplied change: the editor is modified, Apply is
    // enabled, and the consistency check returns an empty string.
    QVERIFY(session.Editor()->IsModified());
    QVERIFY(session.Editor()->GetApplyButton()->isEnabled());
    QCOMPARE(PolicyBoxFixture::CheckConsistency(session.Working()), QString());
}

void TestManagerConfigFiles::readAsksAboutChanges()
{
    QTemporaryDir dir;
    ModalBoxDriver driver;
    Session session;
    QVERIFY(session.Start(DaemonBox({500, 500, 500, 500, 500})));
    // The policy click leaves an unapplied change. Answering No to the warning stops the read
    // before any file dialog, so the BIG layout stays.
    session.Policy("Adv Big")->click();
    QVERIFY(session.Editor()->IsModified());
    driver.ThenClick(QStringLiteral("No"));
    session.Editor()->ReadFromFile();
    QCOMPARE(driver.Seen(), QStringList{QStringLiteral(
                                "There have been changes since the last download to\nthe "
                                "hardware.  Reading a new configuration \nmay lose these "
                                "changes.  Do you still want to continue?")});
    QCOMPARE(session.Rows(), QStringList{QStringLiteral("Volume 0/BIG/1250")});
}

void TestManagerConfigFiles::readOtherDrives()
{
    QTemporaryDir dir;
    ModalBoxDriver driver;
    Session session;
    QVERIFY(session.Start(DaemonBox({500, 500, 500, 500, 500})));
    // The layout of box 1, whose drives carry other serial numbers.
    auto pOther = DaemonBox({500, 500, 500, 500, 500}, {}, 1);
    LayOut(pOther.get(), OxPolicy::VolumeFast);
    const QString path = dir.filePath(QStringLiteral("other.xml"));
    QVERIFY(WriteFile(path, BoxText(pOther.get())));

    const QString question = QStringLiteral("One or more drives' serial number from the file do "
                                            "not match drives' serial number in the box, do you "
                                            "wish to continue?");
    ChooseFile(driver, path);
    driver.ThenClick(QStringLiteral("No"));
    session.Editor()->ReadFromFile();
    QCOMPARE(driver.Seen().value(1), question);
    QCOMPARE(driver.SeenCaptions().value(1), GetProductName());
    // After No the refusal also appears as a non-modal warning, and the layout and modified state
    // stay as they were.
    QCOMPARE(TakeMessageBoxes(QStringLiteral("warning box")),
             QStringList{QStringLiteral("Serial Number of drives do not match.")});
    QCOMPARE(session.Rows(), QStringList());
    QVERIFY(!session.Editor()->IsModified());

    ChooseFile(driver, path);
    driver.ThenClick(QStringLiteral("Yes"));
    session.Editor()->ReadFromFile();
    // The second round, answered Yes, adds another file dialog and question, making four boxes,
    // and takes the FAST layout.
    QCOMPARE(driver.Seen().size(), 4);
    QCOMPARE(session.Rows(), QStringList{QStringLiteral("Volume 0/FAST/1250")});

    // Another number of drives is refused with the policy's message.
    auto pThree = DaemonBox({500, 500, 500});
    // The file now describes three drives against five in the box. The read brings two more boxes
    // and then the drive-count warning, and the FAST layout read earlier is kept.
    QVERIFY(WriteFile(path, BoxText(pThree.get())));
    driver.ThenClick(QStringLiteral("Yes"));
    ChooseFile(driver, path);
    session.Editor()->ReadFromFile();
    QCOMPARE(driver.Seen().size(), 6);
    QCOMPARE(TakeMessageBoxes(QStringLiteral("warning box")),
             QStringList{QStringLiteral("Cannot copy a configuration that does not have the\n"
                                        "same number of physical disk drives.")});
    QCOMPARE(session.Rows(), QStringList{QStringLiteral("Volume 0/FAST/1250")});
}

void TestManagerConfigFiles::readHostileFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    // Empty: the file's own reading problem; otherwise the message expected.
    QTest::addColumn<QString>("message");

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("not well formed") << QByteArray("<OxBox id='0' ") << QString();
    // The length is given because the data begins with a NUL byte, which a plain const char*
    // constructor would stop at, giving an empty array.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe<\x01>\x80", 7) << QString();
    // A well-formed volume element on its own is not a box.
    QTest::newRow("other element") << QByteArray("<OxLogicalVolume id='1' Modified='1' />\n")
                                   << QString();
    QTest::newRow("unknown element") << QByteArray("<html><body/></html>\n") << QString();
    // The DOCTYPE declares an internal entity, which the reader must not accept.
    QTest::newRow("entity") << QByteArray("<!DOCTYPE OxBox [<!ENTITY a 'aaaaaaaa'>]>\n"
                                          "<OxBox id='&a;' />\n")
                            << QString();
    QByteArray deep;
    // 5000 OxBox start tags with no end tags.
    for (int i = 0; i < 5000; ++i)
        deep += "<OxBox>";
    QTest::newRow("deep nesting") << deep << QString();
    // One byte over the reader's size limit, filled with spaces.
    QTest::newRow("too large") << QByteArray(guiConfig::MaxConfigFileSize + 1, ' ') << QString();

    // Boxes the policy cannot copy onto five drives.
    QByteArray many;
    // 2000 empty boxes. They read as boxes but fail the drive-count rule, so a later, different
    // message is expected instead of the reading problem.
    for (int i = 0; i < 2000; ++i)
        many += "<OxBox id='0' Modified='0' >\n</OxBox>\n\n";
    const QString driveCount = QStringLiteral("Cannot copy a configuration that does not have "
                                              "the\nsame number of physical disk drives.");
    QTest::newRow("many boxes") << many << driveCount;
    auto pOdd = DaemonBox({500, 500, 500, 500, 500});
    // Drive 4's ID becomes 9, so the layout has no drive #4 to copy onto.
    pOdd->GetDrive(4)->SetID(9);
    QTest::newRow("drive numbers") << BoxText(pOdd.get())
                                   << QStringLiteral("Cannot copy a configuration that has no "
                                                     "drive #4.");
    auto pHuge = DaemonBox({500, 500, 500, 500, 500});
    PolicyBoxFixture::AddBigVolume(pHuge.get(), 0, 0, 100);
    // A partition of 2^62 units on drive 0 cannot fit any of the 500-unit drives, so BIG mode
    // fails.
    pHuge->GetDrive(0)->GetPartitionAt(0)->SetSize(Q_UINT64_C(1) << 62);
    QTest::newRow("huge partition") << BoxText(pHuge.get())
                                    << QStringLiteral("Could not create a partition in BIG mode "
                                                      "\nbecause insufficient drive capacity.");
}

void TestManagerConfigFiles::readHostileFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    QTemporaryDir dir;
    ModalBoxDriver driver;
    Session session;
    auto pBox = DaemonBox({500, 500, 500, 500, 500});
    // Starting from a SAFE layout lets the case prove that a failed read leaves both rows in
    // place.
    LayOut(pBox.get(), OxPolicy::VolumeSafe);
    QVERIFY(session.Start(std::move(pBox)));
    const QString path = dir.filePath(QStringLiteral("box.xml"));
    QVERIFY(WriteFile(path, content));

    ChooseFile(driver, path);
    session.Editor()->ReadFromFile();
    // One message whatever the file holds, no question, and the layout as
    // it was.
    QCOMPARE(driver.Seen().size(), 1);
    QCOMPARE(TakeMessageBoxes(QStringLiteral("info box")), QStringList());
    if (message.isEmpty())
        message = ReadingProblem(path);
    QCOMPARE(TakeMessageBoxes(QStringLiteral("warning box")), QStringList{message});
    QCOMPARE(session.Rows(), (QStringList{QStringLiteral("Volume 0/SAFE/250"),
                                          QStringLiteral("Volume 1/SAFE/250")}));
    QVERIFY(!session.Editor()->IsModified());
}

void TestManagerConfigFiles::readVanishedFile()
{
    QTemporaryDir dir;
    ModalBoxDriver driver;
    Session session;
    QVERIFY(session.Start(DaemonBox({500, 500, 500, 500, 500})));
    const QString path = dir.filePath(QStringLiteral("gone.xml"));
    QVERIFY(WriteFile(path, "<OxBox />"));
    // The file goes between the choice and the reading.
    driver.Then([path](QWidget* pBox) {
        auto* pDialog = qobject_cast<QFileDialog*>(pBox);
        QVERIFY(pDialog);
        pDialog->selectFile(path);
        static_cast<QDialog*>(pDialog)->accept();
        QFile::remove(path);
    });
    session.Editor()->ReadFromFile();
    QCOMPARE(TakeMessageBoxes(QStringLiteral("warning box")),
             QStringList{QStringLiteral("There was a probelm either locating or opening the file '")
                         + path + QStringLiteral("'.")});

    // A pipe is not read: it could be read for ever.
    const QString pipe = dir.filePath(QStringLiteral("pipe.xml"));
    // mkfifo returns 0 on success. If the editor opened the pipe and read it, the case would hang
    // with no writer, so it must refuse the pipe with the reading-problem warning.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ChooseFile(driver, pipe);
    session.Editor()->ReadFromFile();
    QCOMPARE(TakeMessageBoxes(QStringLiteral("warning box")), QStringList{ReadingProblem(pipe)});
}

void TestManagerConfigFiles::chooserListsTheOtherBoxes()
{
    ModalBoxDriver driver;
    Session session;
    std::vector<std::unique_ptr<OxBox>> boxes;
    boxes.push_back(DaemonBox({500, 500, 500, 500, 500}, {}, 0));
    boxes.push_back(DaemonBox({500, 500, 500, 500, 500}, {}, 1));
    LayOut(boxes.back().get(), OxPolicy::VolumeSafe);
    boxes.push_back(DaemonBox({500, 500, 500, 500, 500}, {}, 2));
    // Box 1 carries the SAFE layout; boxes 0 and 2 are empty.
    QVERIFY(session.Start(std::move(boxes)));

    OxSystem* pInstalled = session.pDisplay->GetInstalledConfig();
    guiListOfBoxes chooser(session.Window(), pInstalled, session.Working());
    QCOMPARE(chooser.objectName(), QStringLiteral("List of Boxes"));
    QVERIFY(chooser.isModal());
    QTreeWidget* pList = chooser.GetList();
    QCOMPARE(pList->columnCount(), 7);
    QCOMPARE(pList->headerItem()->text(6), QStringLiteral("Drive #4"));
    // The configured box is left out; the others come last first.
    QCOMPARE(pList->topLevelItemCount(), 2);
    QTreeWidgetItem* pEmpty = pList->topLevelItem(0);
    QTreeWidgetItem* pSafe = pList->topLevelItem(1);
    QCOMPARE(pEmpty->text(0), GetProductName() + QStringLiteral(" #BOX-2"));
    QCOMPARE(pEmpty->childCount(), 0);
    QVERIFY(!pEmpty->isExpanded());
    QCOMPARE(pSafe->text(0), GetProductName() + QStringLiteral(" #BOX-1"));
    QVERIFY(pSafe->isExpanded());
    QCOMPARE(pSafe->childCount(), 2);
    QStringList volumes;
    // Each volume row's seven cells are joined with '|' so that a whole row can be compared in one
    // string. The volumes also come last first: Volume #1 before Volume #0.
    for (int i = 0; i < pSafe->childCount(); ++i) {
        QStringList cells;
        for (int column = 0; column < 7; ++column)
            cells.append(pSafe->child(i)->text(column));
        volumes.append(cells.join(QLatin1Char('|')));
    }
    QCOMPARE(volumes, (QStringList{QStringLiteral("Volume #1|SAFE|||250|250|250 GB"),
                                   QStringLiteral("Volume #0|SAFE|250|250|||250 GB")}));

    // Nothing selected: no box. A volume row gives a copy of its box.
    QCOMPARE(chooser.GetSelectedBox(), nullptr);
    // Selecting a volume row returns the whole box it belongs to. The result is a separate object
    // from the installed box and holds both volumes.
    pSafe->child(1)->setSelected(true);
    std::unique_ptr<OxBox> pChosen = chooser.GetSelectedBox();
    QVERIFY(pChosen);
    QCOMPARE(pChosen->GetSerialNumber(), QStringLiteral("BOX-1"));
    QVERIFY(pChosen.get() != pInstalled->FindBox(QStringLiteral("BOX-1")));
    QCOMPARE(pChosen->GetNumVolumes(), quint32(2));

    // A double click accepts.
    driver.Ignore(&chooser);
    chooser.show();
    emit pList->itemDoubleClicked(pSafe->child(0), 0);
    QCOMPARE(chooser.result(), int(QDialog::Accepted));
    QVERIFY(!chooser.isVisible());
    QCOMPARE(chooser.GetSelectedBox()->GetSerialNumber(), QStringLiteral("BOX-1"));
}

void TestManagerConfigFiles::copyOtherConfiguration()
{
    ModalBoxDriver driver;
    Session session;
    std::vector<std::unique_ptr<OxBox>> boxes;
    boxes.push_back(DaemonBox({500, 500, 500, 500, 500}, {}, 0));
    boxes.push_back(DaemonBox({500, 500, 500, 500, 500}, {}, 1));
    LayOut(boxes.back().get(), OxPolicy::VolumeSafe);
    QVERIFY(session.Start(std::move(boxes)));

    // Queues a chooser handler that selects a top-level box row, unless row is negative, and then
    // clicks OK or Cancel.
    auto pick = [&driver](int row, const QString& rButton) {
        driver.Then([row, rButton](QWidget* pBox) {
            auto* pChooser = qobject_cast<guiListOfBoxes*>(pBox);
            QVERIFY2(pChooser, "the box chooser was expected");
            if (row >= 0)
                pChooser->GetList()->topLevelItem(row)->setSelected(true);
            (rButton == QStringLiteral("OK") ? pChooser->GetOkButton()
                                             : pChooser->GetCancelButton())
                ->click();
        });
    };

    // Cancelled, or accepted without a choice: nothing happens.
    pick(-1, QStringLiteral("Cancel"));
    session.Window()->CopyOtherConfiguration();
    // Neither Cancel nor OK without a selection changes the layout or leaves the basic mode, and
    // each adds only the chooser itself to the boxes seen.
    pick(-1, QStringLiteral("OK"));
    session.Window()->CopyOtherConfiguration();
    QCOMPARE(driver.Seen().size(), 2);
    QCOMPARE(session.Rows(), QStringList());
    QVERIFY(!session.Editor()->IsAdvancedMode());

    // Other drives: the user is asked; No refuses.
    pick(0, QStringLiteral("OK"));
    driver.ThenClick(QStringLiteral("No"));
    driver.ThenClick(QStringLiteral("OK"));
    session.Window()->CopyOtherConfiguration();
    QCOMPARE(driver.Seen().value(4), QStringLiteral("Serial Number of drives do not match."));
    QCOMPARE(session.Rows(), QStringList());

    // With Yes, the chooser and the question make seven boxes. The copy switches the editor to
    // advanced mode, marks it modified, and makes drive 4 the hot spare of volume 0.
    pick(0, QStringLiteral("OK"));
    driver.ThenClick(QStringLiteral("Yes"));
    session.Window()->CopyOtherConfiguration();
    QCOMPARE(driver.Seen().size(), 7);
    QVERIFY(session.Editor()->IsAdvancedMode());
    QCOMPARE(session.Rows(), (QStringList{QStringLiteral("Volume 0/SAFE/250"),
                                          QStringLiteral("Volume 1/SAFE/250")}));
    QVERIFY(session.Editor()->IsModified());
    QVERIFY(session.Editor()->GetApplyButton()->isEnabled());
    QCOMPARE(session.Working()->GetVolume(0)->GetHotSpareDrive()->GetID(), 4);
    // The installed boxes are as they were.
    QCOMPARE(session.pDisplay->GetInstalledConfig()->FindBox(QStringLiteral("BOX-0"))
                 ->GetNumVolumes(),
             quint32(0));
}

void TestManagerConfigFiles::copyWithOneBox()
{
    ModalBoxDriver driver;
    Session session;
    QVERIFY(session.Start(DaemonBox({500, 500, 500, 500, 500})));
    driver.ThenClick(QStringLiteral("OK"));
    // With one box in the system, only this message is shown, under the product name as caption.
    session.Window()->CopyOtherConfiguration();
    QCOMPARE(driver.Seen(), QStringList{QStringLiteral("There are no other boxes in this system "
                                                       "to copy from")});
    QCOMPARE(driver.SeenCaptions(), QStringList{GetProductName()});
}

void TestManagerConfigFiles::peekPokeWindowStartsCleared()
{
    ModalBoxDriver driver;
    Session session;
    QVERIFY(session.Start(DaemonBox({500, 500, 500, 500, 500})));
    QCOMPARE(session.Window()->GetPeekPokeDialog(), nullptr);
    session.Window()->PeekPokeBox();
    // QPointer becomes null when its dialog is destroyed. After the second call the first dialog
    // is gone and a new visible one has taken its place.
    QPointer<guiPeekPokeDialog> pFirst = session.Window()->GetPeekPokeDialog();
    QVERIFY(pFirst);
    QVERIFY(pFirst->isVisible());
    session.Window()->PeekPokeBox();
    QVERIFY(session.Window()->GetPeekPokeDialog());
    QVERIFY(session.Window()->GetPeekPokeDialog()->isVisible());
    QVERIFY(!pFirst);
    session.Window()->GetPeekPokeDialog()->hide();
}

// QTEST_MAIN supplies main, which creates the application and runs every slot. The .moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestManagerConfigFiles)
#include "tst_manager_configfiles.moc"
