// The peek/poke window: its layout and first state, reading an address and
// showing the bytes that came back, and writing the grid's bytes with its
// checks and confirmation. Against a scripted daemon.

#include <QtTest>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include <memory>

#include "GiveUp.h"
#include "ManagerFixture.h"
#include "ModalBoxDriver.h"
#include "OxPeekPokeCmd.h"
#include "ProductIdentity.h"
#include "guiPeekPokeDialog.h"

using namespace ManagerFixture;

namespace {

// Text of one byte cell of the dialog's grid. The tests put byte j at row j / 8 and column j % 8,
// because the grid has 8 columns; byte 19, for example, sits at row 2, column 3.
QString Cell(guiPeekPokeDialog& rDialog, int row, int column)
{
    return rDialog.GetByteGrid()->item(row, column)->text();
}

// Text of a row's vertical header, which shows the address of that row's first byte as four hex
// digits. After a read at 0x1F0, row 2 shows 0x0200, because 0x1F0 + 2 * 8 = 0x200.
QString RowHeader(guiPeekPokeDialog& rDialog, int row)
{
    return rDialog.GetByteGrid()->verticalHeaderItem(row)->text();
}

} // namespace

// Each test slot gets a fresh scripted server, a window connected to it for box BOX-A, and a
// peek/poke dialog on that window. init builds them and cleanup destroys them, so no command count
// or grid text carries over from one slot to the next.
class TestManagerPeekPoke : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all slots, so the product name that the dialog's title and message captions
    // are compared against is set before any window exists.
    void initTestCase();
    void init();
    void cleanup();

    void layoutAndFirstState();
    void peekOf20BytesFillsTheGrid();
    void readAddresses_data();
    void readAddresses();
    void writeTakesTheCellsInOrder();
    void badCellStopsAWrite_data();
    void badCellStopsAWrite();
    void writeRefusals();

private:
    // Created first and reset last: the window connects to it, and the dialog is built on the
    // window.
    std::unique_ptr<ScriptedServer> pServer;
    std::unique_ptr<TestSystemDisplay> pWindow;
    std::unique_ptr<guiPeekPokeDialog> pDialog;
};

void TestManagerPeekPoke::initTestCase()
{
    ApplyOemIdentity();
    guiSystemDisplay::ResetFirstRefusal();
}

void TestManagerPeekPoke::init()
{
    pServer = std::make_unique<ScriptedServer>();
    QVERIFY(pServer->Listen());
    pWindow = Connect(*pServer, {QStringLiteral("BOX-A")});
    QVERIFY(pWindow);
    // The dialog is only made once the window's wait cursor is gone, so each test starts from a
    // window that is no longer busy with its connection.
    QTRY_VERIFY_WITH_TIMEOUT(!pWindow->IsWaitCursorShown(), GiveUpMs(5000));
    // The dialog is bound to the serial BOX-A, which shows up in its title and in the box serial
    // of every command it sends.
    pDialog = std::make_unique<guiPeekPokeDialog>(pWindow.get(), QStringLiteral("BOX-A"));
}

void TestManagerPeekPoke::cleanup()
{
    // Reset in the reverse order of creation, so the dialog goes before the window it was given
    // and the window goes before its server.
    pDialog.reset();
    pWindow.reset();
    pServer.reset();
}

void TestManagerPeekPoke::layoutAndFirstState()
{
    QCOMPARE(pDialog->objectName(), QStringLiteral("PeekPoke Dialog"));
    QVERIFY(!pDialog->isModal());
    QCOMPARE(pDialog->windowTitle(), GetProductName());
    QCOMPARE(pDialog->size(), QSize(500, 500));
    auto* pTitle = pDialog->findChild<QLabel*>(QStringLiteral("title"));
    QVERIFY(pTitle);
    QCOMPARE(pTitle->text(), QStringLiteral("Peek/Poke at Quenvar Manager#BOX-A"));
    QCOMPARE(pTitle->font().pointSize(), 14);

    QComboBox* pAreas = pDialog->GetAreaSelector();
    QCOMPARE(pAreas->objectName(), QStringLiteral("Combo box"));
    QStringList areas;
    for (int i = 0; i < pAreas->count(); ++i)
        areas.append(pAreas->itemText(i));
    QCOMPARE(areas, (QStringList{"Eprom 0 Bank", "Data Area", "Scp Area", "Eprom 1 Area"}));
    QCOMPARE(pDialog->GetAddressField()->objectName(), QStringLiteral("Address field"));
    QCOMPARE(pDialog->GetLengthField()->objectName(), QStringLiteral("Length field"));
    QCOMPARE(pDialog->GetAddressField()->text(), QStringLiteral("0x0"));
    QCOMPARE(pDialog->GetLengthField()->text(), QStringLiteral("0"));

    QTableWidget* pGrid = pDialog->GetByteGrid();
    // 64 rows of 8 bytes hold 512 bytes, the largest length the length field accepts.
    QCOMPARE(pGrid->rowCount(), 64);
    QCOMPARE(pGrid->columnCount(), 8);
    QCOMPARE(pGrid->horizontalHeaderItem(7)->text(), QStringLiteral("7"));
    QCOMPARE(pGrid->columnWidth(3), 50);
    QCOMPARE(RowHeader(*pDialog, 0), QStringLiteral("0x0000"));
    // Row 63 starts at 63 * 8 = 504 = 0x1f8 while the base address is 0.
    QCOMPARE(RowHeader(*pDialog, 63), QStringLiteral("0x01f8"));
    QCOMPARE(Cell(*pDialog, 0, 0), QStringLiteral("0x0"));
    QCOMPARE(Cell(*pDialog, 63, 7), QStringLiteral("0x0"));
    QVERIFY(pGrid->item(5, 5)->flags() & Qt::ItemIsEditable);

    // The length takes whole numbers up to 512 only.
    QLineEdit* pLength = pDialog->GetLengthField();
    pLength->clear();
    // The field drops any key that would make the text invalid. For "6a00" the "a" is dropped,
    // "60" is accepted, and the last "0" would give 600 > 512, so "60" is left. For "513" the last
    // digit is dropped, which leaves "51".
    QTest::keyClicks(pLength, QStringLiteral("6a00"));
    QCOMPARE(pLength->text(), QStringLiteral("60"));
    pLength->clear();
    QTest::keyClicks(pLength, QStringLiteral("513"));
    QCOMPARE(pLength->text(), QStringLiteral("51"));

    pDialog->show();
    pDialog->Close();
    QVERIFY(!pDialog->isVisible());
}

void TestManagerPeekPoke::peekOf20BytesFillsTheGrid()
{
    // Index 2 is "Scp Area"; the area's index goes out as the command's address mode.
    pDialog->GetAreaSelector()->setCurrentIndex(2);
    pDialog->GetAddressField()->setText(QStringLiteral("0x1F0"));
    pDialog->GetLengthField()->setText(QStringLiteral("20"));
    pDialog->ReadData();
    QVERIFY(pServer->WaitForCount(OxPeekPokeCmdType, 1));
    auto* pPeek = static_cast<OxPeekPokeCmd*>(pServer->LastOf(OxPeekPokeCmdType));
    QVERIFY(pPeek->GetReadOp());
    QCOMPARE(pPeek->GetBoxSN(), QStringLiteral("BOX-A"));
    QCOMPARE(pPeek->GetAddressMode(), 2);
    QCOMPARE(pPeek->GetAddress(), 0x1F0);
    QCOMPARE(pPeek->GetLength(), 20);

    QByteArray bytes;
    // Bytes rise by 3 from 0xF0 and wrap in a char: byte 19 is 0xF0 + 57 = 0x129, which is stored
    // as 0x29 and checked below at row 2, column 3.
    for (int i = 0; i < 20; ++i)
        bytes.append(char(0xF0 + i * 3));
    {
        // The reply repeats the request's fields with the data filled in. The dialog shows that
        // data from the given base address onward.
        ReplyOf<OxPeekPokeCmd> reply;
        reply.SetReadOp(true);
        reply.SetBoxSN(QStringLiteral("BOX-A"));
        reply.SetAddressMode(2);
        reply.SetAddress(0x1F0);
        reply.SetLength(20);
        reply.SetData(bytes);
        pServer->Send(reply);
    }
    // The address field changes from the typed "0x1F0" to the lowercase "0x1f0" only once the
    // reply has been shown, so waiting on it waits for the reply.
    QTRY_COMPARE_WITH_TIMEOUT(pDialog->GetAddressField()->text(), QStringLiteral("0x1f0"), GiveUpMs(5000));
    QCOMPARE(pDialog->GetLengthField()->text(), QStringLiteral("20"));
    QCOMPARE(RowHeader(*pDialog, 0), QStringLiteral("0x01f0"));
    QCOMPARE(RowHeader(*pDialog, 1), QStringLiteral("0x01f8"));
    QCOMPARE(RowHeader(*pDialog, 2), QStringLiteral("0x0200"));
    // Row headers follow the read's base address: row 63 is 0x1F0 + 504 = 0x3e8.
    QCOMPARE(RowHeader(*pDialog, 63), QStringLiteral("0x03e8"));
    // Two full rows and four cells of the third; every later cell empty.
    for (int j = 0; j < 512; ++j) {
        const QString expected = j < 20 ? guiPeekPokeDialog::ByteText(quint8(bytes.at(j))) : QString();
        QCOMPARE(Cell(*pDialog, j / 8, j % 8), expected);
    }
    QCOMPARE(Cell(*pDialog, 0, 0), QStringLiteral("0xf0"));
    QCOMPARE(Cell(*pDialog, 2, 3), QStringLiteral("0x29"));
    QCOMPARE(Cell(*pDialog, 2, 4), QString());

    // Empty data changes nothing.
    pDialog->DisplayData(QByteArray(), 0x40);
    QCOMPARE(pDialog->GetAddressField()->text(), QStringLiteral("0x1f0"));
    QCOMPARE(Cell(*pDialog, 0, 0), QStringLiteral("0xf0"));
}

// The address is read as hex with or without a 0x or 0X prefix, after surrounding blanks are
// trimmed, so "10" gives 16 and " 0XfF " gives 255. An address that does not parse, does not fit
// in 32 bits or is signed gets a warning, the field is reset, and nothing is sent. A missing
// length or an area index of -1 sends nothing without any message, while length 0 is still sent.
void TestManagerPeekPoke::readAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("length");
    QTest::addColumn<int>("area");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<int>("sentAddress");
    QTest::addColumn<bool>("warned");

    QTest::newRow("0x10") << "0x10" << "8" << 0 << true << 16 << false;
    QTest::newRow("10") << "10" << "8" << 3 << true << 16 << false;
    QTest::newRow("0XfF with blanks") << " 0XfF " << "8" << 1 << true << 255 << false;
    QTest::newRow("length 0 goes to the daemon") << "0x0" << "0" << 0 << true << 0 << false;
    QTest::newRow("no hex") << "zz" << "8" << 0 << false << 0 << true;
    QTest::newRow("prefix only") << "0x" << "8" << 0 << false << 0 << true;
    QTest::newRow("beyond 32 bits") << "0x100000000" << "8" << 0 << false << 0 << true;
    QTest::newRow("signed") << "-10" << "8" << 0 << false << 0 << true;
    QTest::newRow("no length") << "0x10" << "" << 0 << false << 0 << false;
    QTest::newRow("no area") << "0x10" << "8" << -1 << false << 0 << false;
}

void TestManagerPeekPoke::readAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, length);
    QFETCH(int, area);
    QFETCH(bool, sent);
    QFETCH(bool, warned);
    pDialog->GetAddressField()->setText(address);
    pDialog->GetLengthField()->setText(length);
    pDialog->GetAreaSelector()->setCurrentIndex(area);
    ModalBoxDriver driver;
    // The OK click is queued only for rows that expect the warning, and the exact list of boxes
    // seen is compared either way.
    if (warned)
        driver.ThenClick(QStringLiteral("OK"));
    pDialog->ReadData();
    QCOMPARE(driver.Seen(),
             warned ? QStringList{"The address is invalid.  Reset to 0"} : QStringList());
    if (warned)
        QCOMPARE(pDialog->GetAddressField()->text(), QStringLiteral("0x0"));
    if (!sent) {
        // A count of zero is only trusted after all that the window sent has reached the server,
        // so a command still on its way is not mistaken for one never sent.
        QVERIFY(SentSoFarArrived(*pServer, *pWindow));
        QCOMPARE(pServer->CountOf(OxPeekPokeCmdType), 0);
        return;
    }
    QVERIFY(pServer->WaitForCount(OxPeekPokeCmdType, 1));
    auto* pPeek = static_cast<OxPeekPokeCmd*>(pServer->LastOf(OxPeekPokeCmdType));
    QTEST(pPeek->GetAddress(), "sentAddress");
    QCOMPARE(pPeek->GetLength(), length.toInt());
    QCOMPARE(pPeek->GetAddressMode(), area);
}

void TestManagerPeekPoke::writeTakesTheCellsInOrder()
{
    pDialog->GetAreaSelector()->setCurrentIndex(1);
    pDialog->GetAddressField()->setText(QStringLiteral("0x20"));
    pDialog->GetLengthField()->setText(QStringLiteral("9"));
    // Ten cells are filled but the length is 9, so only the first nine are written and "0x99" is
    // left out. Cells are hex with an optional prefix in either case: "2" gives 0x02, "CD" gives
    // 0xcd and "10" gives 0x10.
    const QStringList texts{"0x1", "2", "0xab", "CD", "0x00", "7f", "0xFF", "10", "0x5a", "0x99"};
    for (int j = 0; j < texts.size(); ++j)
        pDialog->GetByteGrid()->item(j / 8, j % 8)->setText(texts.at(j));

    // "No" sends nothing.
    ModalBoxDriver driver;
    driver.ThenClick(QStringLiteral("No"));
    pDialog->WriteData();
    const QString question = QStringLiteral(
        "Do you really want to write 9 bytes at address 0x20 at address mode = Data Mode?");
    QCOMPARE(driver.Seen(), QStringList{question});
    QCOMPARE(driver.SeenCaptions(), QStringList{GetProductName()});
    QVERIFY(SentSoFarArrived(*pServer, *pWindow));
    QCOMPARE(pServer->CountOf(OxPeekPokeCmdType), 0);

    driver.ThenClick(QStringLiteral("Yes"));
    pDialog->WriteData();
    QVERIFY(pServer->WaitForCount(OxPeekPokeCmdType, 1));
    auto* pPoke = static_cast<OxPeekPokeCmd*>(pServer->LastOf(OxPeekPokeCmdType));
    QVERIFY(!pPoke->GetReadOp());
    QCOMPARE(pPoke->GetBoxSN(), QStringLiteral("BOX-A"));
    QCOMPARE(pPoke->GetAddressMode(), 1);
    QCOMPARE(pPoke->GetAddress(), 0x20);
    QCOMPARE(pPoke->GetLength(), 9);
    // The length is given because the data has a zero byte inside it.
    QCOMPARE(pPoke->GetData(), QByteArray("\x01\x02\xab\xcd\x00\x7f\xff\x10\x5a", 9));

    // The other areas' names in the question.
    const QStringList names{"Eprom Bank #0?", "Scp Mode?", "Eprom Bank #1?"};
    const int areas[] = {0, 2, 3};
    // Each remaining area is named in the question; answering "No" keeps these writes from being
    // sent.
    for (int i = 0; i < 3; ++i) {
        pDialog->GetAreaSelector()->setCurrentIndex(areas[i]);
        driver.ThenClick(QStringLiteral("No"));
        pDialog->WriteData();
        QVERIFY(driver.Seen().last().endsWith(QStringLiteral(" at address mode = ") + names.at(i)));
    }
}

void TestManagerPeekPoke::badCellStopsAWrite_data()
{
    QTest::addColumn<int>("cell");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("warning");
    // The warning names the cell's (row, column), taken from the index as (j / 8, j % 8): cell 9
    // is (1, 1) and cell 11 is (1, 3). "1ff" and "0x100" do not fit in one byte, and an empty cell
    // cannot be converted at all.
    QTest::newRow("1ff") << 3 << "1ff" << "The value at (0, 3) is too big (1 byte of data allowed)";
    QTest::newRow("0x100") << 9 << "0x100"
                           << "The value at (1, 1) is too big (1 byte of data allowed)";
    QTest::newRow("zz") << 8 << "zz" << "Unable to convert the text at (1, 0) to an hexidecimal byte";
    QTest::newRow("empty") << 11 << ""
                           << "Unable to convert the text at (1, 3) to an hexidecimal byte";
}

void TestManagerPeekPoke::badCellStopsAWrite()
{
    QFETCH(int, cell);
    QFETCH(QString, text);
    pDialog->GetLengthField()->setText(QStringLiteral("12"));
    pDialog->GetByteGrid()->item(cell / 8, cell % 8)->setText(text);
    // A bad cell past the length plays no part.
    pDialog->GetByteGrid()->item(5, 0)->setText(QStringLiteral("zz"));
    ModalBoxDriver driver;
    driver.ThenClick(QStringLiteral("OK"));
    pDialog->WriteData();
    QCOMPARE(driver.Seen().size(), 1);
    QTEST(driver.Seen().first(), "warning");
    QVERIFY(SentSoFarArrived(*pServer, *pWindow));
    QCOMPARE(pServer->CountOf(OxPeekPokeCmdType), 0);
}

void TestManagerPeekPoke::writeRefusals()
{
    ModalBoxDriver driver;
    driver.ThenClick(QStringLiteral("OK"));
    // The length field still holds its first value "0", so the write stops at the length check.
    pDialog->WriteData();
    QCOMPARE(driver.Seen(), QStringList{"The length is 0, so no data to write."});

    // No area: nothing at all; a bad address: its warning.
    pDialog->GetLengthField()->setText(QStringLiteral("4"));
    pDialog->GetAreaSelector()->setCurrentIndex(-1);
    // No area gives no message: the count of boxes seen stays at one.
    pDialog->WriteData();
    driver.ThenClick(QStringLiteral("OK"));
    pDialog->GetAddressField()->setText(QStringLiteral("0xg"));
    // The area is still -1 here, yet the address warning appears, so a bad address is reported
    // even though no area is chosen.
    pDialog->WriteData();
    QCOMPARE(driver.Seen().size(), 2);
    QCOMPARE(driver.Seen().last(), QStringLiteral("The address is invalid.  Reset to 0"));
    QVERIFY(SentSoFarArrived(*pServer, *pWindow));
    QCOMPARE(pServer->CountOf(OxPeekPokeCmdType), 0);
}

QTEST_MAIN(TestManagerPeekPoke)
#include "tst_manager_peekpoke.moc"
