// The manager's small pieces: list rows that carry a model object, coloured
// table cells, the widget helpers, the command line, the message boxes and
// the volume policy's question box.

#include <QtTest>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <memory>

#include "GiveUp.h"
#include "ModalBoxDriver.h"
#include "OxBox.h"
#include "OxConfirmHook.h"
#include "OxLogicalVolume.h"
#include "OxPhysDrive.h"
#include "OxSystem.h"
#include "ProductIdentity.h"
#include "guiColoredTableItem.h"
#include "guiDaemonAddress.h"
#include "guiMessageBoxes.h"
#include "guiObjectListItem.h"
#include "guiPolicyConfirm.h"
#include "guiWidgetHelpers.h"

// Tests the manager's small helpers one at a time, each slot building its own widgets on the stack
// and checking only what the helper exposes. The slots ending in _data feed rows to the slot of
// the same name without the suffix, which runs once per row. initTestCase applies the product
// identity once, before any slot, so the title check on the warning box compares against the name
// set there. The box tests rely on ModalBoxDriver to answer modal questions and on
// TakeMessageBoxes to collect and close the non-modal ones.
class TestManagerItems : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void listItemTypedGetters_data();
    void listItemTypedGetters();
    void listItemPlacementAndColour();
    void tableItemEditTypeAndColour();
    void widgetHelpers();
    void daemonAddress_data();
    void daemonAddress();
    void nonModalBoxes();
    void policyQuestionIsYesNoWithoutParentDefaultNo();
};

void TestManagerItems::initTestCase()
{
    ApplyOemIdentity();
}

void TestManagerItems::listItemTypedGetters_data()
{
    // Type 0 matches no case in the switch below, so the "none" row checks an item holding a null
    // object: every getter must then answer null.
    QTest::addColumn<int>("type");
    QTest::newRow("none") << 0;
    QTest::newRow("system") << int(OxSystemType);
    QTest::newRow("box") << int(OxBoxType);
    QTest::newRow("drive") << int(OxPhysDriveType);
    QTest::newRow("volume") << int(OxLogicalVolumeType);
}

void TestManagerItems::listItemTypedGetters()
{
    QFETCH(int, type);
    OxSystem system;
    OxBox box;
    OxPhysDrive drive;
    OxLogicalVolume volume;
    OxObject* pObject = nullptr;
    switch (type) {
    case OxSystemType: pObject = &system; break;
    case OxBoxType: pObject = &box; break;
    case OxPhysDriveType: pObject = &drive; break;
    case OxLogicalVolumeType: pObject = &volume; break;
    default: break;
    }
    QTreeWidget list;
    // The item lives on the stack while the list is its parent, so it is taken back out of the
    // list at the end.
    guiObjectListItem item(&list, QStringLiteral("row"), pObject, nullptr);
    QCOMPARE(item.GetObject(), pObject);
    // Each getter answers only for its own type.
    QCOMPARE(item.GetSystem() != nullptr, type == OxSystemType);
    QCOMPARE(item.GetBox() != nullptr, type == OxBoxType);
    QCOMPARE(item.GetPhysDrive() != nullptr, type == OxPhysDriveType);
    QCOMPARE(item.GetLogicalVolume() != nullptr, type == OxLogicalVolumeType);
    list.takeTopLevelItem(0);
}

void TestManagerItems::listItemPlacementAndColour()
{
    QTreeWidget list;
    list.setColumnCount(3);
    // The fourth argument is the row to place the new one after, or null to place it first or
    // under a parent item.
    auto* pFirst = new guiObjectListItem(&list, QStringLiteral("first"), nullptr, nullptr);
    auto* pThird = new guiObjectListItem(&list, QStringLiteral("third"), nullptr, pFirst);
    // Placed after first, this row pushes "third" down, so it ends at index 1 and "third" at index
    // 2.
    auto* pSecond = new guiObjectListItem(&list, QStringLiteral("second"), nullptr, pFirst);
    auto* pChild = new guiObjectListItem(pFirst, QStringLiteral("child"), nullptr, nullptr);
    QCOMPARE(list.indexOfTopLevelItem(pSecond), 1);
    QCOMPARE(list.indexOfTopLevelItem(pThird), 2);
    QCOMPARE(pChild->parent(), pFirst);
    QCOMPARE(pSecond->text(0), QStringLiteral("second"));
    // The list has three columns, but the constructor fills only column 0.
    QVERIFY(pSecond->text(1).isEmpty() && pSecond->text(2).isEmpty());

    // A fresh row has no colour of its own: the list's colour is drawn.
    QVERIFY(!pFirst->GetColor().isValid());
    // Kept so that after ClearColor the row can be shown to hold the very data it had before any
    // colour, not just some other default.
    const QVariant plain = pFirst->data(0, Qt::ForegroundRole);
    pFirst->SetColor(QColor(1, 2, 3));
    // A second SetColor replaces the first; the check on column 2 shows the colour reaches every
    // column, not only the first.
    pFirst->SetColor(QColor(10, 20, 30));
    QCOMPARE(pFirst->GetColor(), QColor(10, 20, 30));
    QCOMPARE(pFirst->data(2, Qt::ForegroundRole).value<QBrush>().color(), QColor(10, 20, 30));
    pFirst->ClearColor();
    QVERIFY(!pFirst->GetColor().isValid());
    QVERIFY(!pFirst->HasColor());
    QCOMPARE(pFirst->data(0, Qt::ForegroundRole), plain);
}

void TestManagerItems::tableItemEditTypeAndColour()
{
    QTableWidget table(1, 2);
    // The edit type decides the ItemIsEditable flag: Never clears it, OnTyping sets it.
    auto* pFixed = new guiColoredTableItem(guiColoredTableItem::Never);
    auto* pEditable = new guiColoredTableItem(guiColoredTableItem::OnTyping);
    table.setItem(0, 0, pFixed);
    table.setItem(0, 1, pEditable);
    QVERIFY(!(pFixed->flags() & Qt::ItemIsEditable));
    QVERIFY(pEditable->flags() & Qt::ItemIsEditable);

    QVERIFY(!pFixed->GetColor().isValid());
    // Each SetColor emits itemChanged through the table, even when it only replaces one colour
    // with another, hence two signals for two calls.
    QSignalSpy changed(&table, &QTableWidget::itemChanged);
    pFixed->SetColor(QColor(0, 255, 0));
    pFixed->SetColor(QColor(255, 0, 0));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(pFixed->GetColor(), QColor(255, 0, 0));
    // The colour is read through the model index, the way a view sees it.
    const QModelIndex cell = table.model()->index(0, 0);
    QCOMPARE(cell.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 0, 0));
    pFixed->ClearColor();
    QVERIFY(!pFixed->GetColor().isValid());
    // Once cleared, BackgroundRole holds no value at all rather than a transparent brush.
    QVERIFY(!cell.data(Qt::BackgroundRole).isValid());
}

void TestManagerItems::widgetHelpers()
{
    // Null widgets must be accepted; these calls pass the test simply by returning.
    SetFontPointSize(nullptr, 14);
    SetBackgroundColor(nullptr, Qt::red);

    QLabel label;
    SetFontPointSize(&label, 14);
    QCOMPARE(label.font().pointSize(), 14);

    // The palette before the change shows that only the Active colour group is set and the others
    // stay as they were.
    const QPalette before = label.palette();
    SetBackgroundColor(&label, QColor(1, 2, 3));
    QCOMPARE(label.palette().color(QPalette::Active, QPalette::Window), QColor(1, 2, 3));
    QCOMPARE(label.palette().color(QPalette::Inactive, QPalette::Window),
             before.color(QPalette::Inactive, QPalette::Window));
    QCOMPARE(label.palette().color(QPalette::Disabled, QPalette::Window),
             before.color(QPalette::Disabled, QPalette::Window));
}

void TestManagerItems::daemonAddress_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    // With no arguments the host defaults to localhost and the port to 51115; with a host alone
    // the port keeps that default.
    QTest::newRow("none") << QStringList() << QStringLiteral("localhost") << 51115;
    QTest::newRow("host only") << QStringList{QStringLiteral("nas")} << QStringLiteral("nas")
                               << 51115;
    QTest::newRow("host and port")
        << QStringList{QStringLiteral("10.0.0.2"), QStringLiteral("6000")}
        << QStringLiteral("10.0.0.2") << 6000;
    // A port that does not parse, lies past 65535 or is negative gives 0 while the host is still
    // kept; 65535 itself is accepted.
    QTest::newRow("port not a number")
        << QStringList{QStringLiteral("nas"), QStringLiteral("x12")} << QStringLiteral("nas") << 0;
    QTest::newRow("port too large")
        << QStringList{QStringLiteral("nas"), QStringLiteral("65536")} << QStringLiteral("nas")
        << 0;
    QTest::newRow("highest port")
        << QStringList{QStringLiteral("nas"), QStringLiteral("65535")} << QStringLiteral("nas")
        << 65535;
    QTest::newRow("negative port")
        << QStringList{QStringLiteral("nas"), QStringLiteral("-1")} << QStringLiteral("nas") << 0;
}

void TestManagerItems::daemonAddress()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, host);
    QFETCH(int, port);
    const guiDaemonAddress address = ParseDaemonAddress(arguments);
    QCOMPARE(address.strHost, host);
    // usPort is widened to int so it compares against the int column.
    QCOMPARE(int(address.usPort), port);
}

void TestManagerItems::nonModalBoxes()
{
    // Markup in the text checks further down that the box shows it as plain text.
    ShowWarningBox(QStringLiteral("<b>from the daemon</b>"));
    ShowInfoBox(QStringLiteral("done"));
    QMessageBox* pWarning = nullptr;
    // The boxes have no parent, so they are found among the top-level widgets by object name.
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        if (pWidget->objectName() == QLatin1String("warning box"))
            pWarning = qobject_cast<QMessageBox*>(pWidget);
    }
    QVERIFY(pWarning);
    QVERIFY(pWarning->isVisible());
    QVERIFY(!pWarning->isModal());
    QVERIFY(!pWarning->parentWidget());
    QCOMPARE(pWarning->windowTitle(), GetProductName());
    QCOMPARE(pWarning->icon(), QMessageBox::Warning);
    // A text from outside is shown as it is, never read as markup.
    QCOMPARE(pWarning->textFormat(), Qt::PlainText);
    QCOMPARE(pWarning->buttons().size(), 1);

    // The QPointer turns null once the box is deleted, which the last check waits for because the
    // deletion may happen later.
    QPointer<QMessageBox> pGone(pWarning);
    QCOMPARE(TakeMessageBoxes(QStringLiteral("warning box")),
             QStringList{QStringLiteral("<b>from the daemon</b>")});
    QCOMPARE(TakeMessageBoxes(QStringLiteral("info box")), QStringList{QStringLiteral("done")});
    // Closing destroys the box.
    QTRY_VERIFY_WITH_TIMEOUT(pGone.isNull(), GiveUpMs(5000));
}

void TestManagerItems::policyQuestionIsYesNoWithoutParentDefaultNo()
{
    InstallPolicyConfirmHandler();
    ModalBoxDriver driver;
    QString defaultButton;
    // A non-null value that is never dereferenced, so the final comparison with nullptr proves the
    // driver's callback really stored the box's parent.
    QWidget* pParent = reinterpret_cast<QWidget*>(1);
    driver.Then([&](QWidget* pBox) {
        auto* pMessage = qobject_cast<QMessageBox*>(pBox);
        QVERIFY(pMessage);
        pParent = pMessage->parentWidget();
        defaultButton = pMessage->defaultButton()->text();
        // Pressing the escape button answers the first question, so the first Ask must return
        // false.
        pMessage->escapeButton()->click();
    });
    // The second question is answered with Yes, so the second Ask returns true.
    driver.ThenClick(QStringLiteral("Yes"));
    QVERIFY(!OxConfirmHook::Ask(QStringLiteral("Caption"), QStringLiteral("Copy anyway?")));
    QVERIFY(OxConfirmHook::Ask(QStringLiteral("Caption"), QStringLiteral("Copy anyway?")));
    QCOMPARE(pParent, nullptr);
    QCOMPARE(defaultButton, QStringLiteral("No"));
    QCOMPARE(driver.Seen(), (QStringList{QStringLiteral("Copy anyway?"),
                                         QStringLiteral("Copy anyway?")}));
    // An empty handler clears the confirm hook this slot installed, so nothing later in the
    // process reaches it.
    OxConfirmHook::SetHandler({});
}

QTEST_MAIN(TestManagerItems)
#include "tst_manager_items.moc"
