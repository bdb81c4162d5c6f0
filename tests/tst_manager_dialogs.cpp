// The manager's small windows: the retry box, the new-password and
// new-connection dialogs, the splash screen, the About box and the event-log
// window.

#include <QtTest>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

#include <memory>

#include "GiveUp.h"
#include "ModalBoxDriver.h"
#include "OxEvent.h"
#include "OxEventLog.h"
#include "ProductIdentity.h"
#include "NonModalInfoBox.h"
#include "guiAbout.h"
#include "guiEventLog.h"
#include "guiMessageBoxes.h"
#include "guiNewConnectDialog.h"
#include "guiNewPasswordDialog.h"
#include "guiSplash.h"

namespace {

QPushButton* Button(QWidget* pParent, const QString& rText)
{
    for (QPushButton* pButton : pParent->findChildren<QPushButton*>()) {
        if (pButton->text() == rText)
            return pButton;
    }
    return nullptr;
}

OxEvent* MakeEvent(const QString& rDate, const QString& rMessage)
{
    auto* pEvent = new OxEvent;
    pEvent->SetDate(rDate);
    pEvent->SetBoxSN(QStringLiteral("BOX-1"));
    pEvent->SetDriveSN(QStringLiteral("DRIVE-") + rDate.right(1));
    pEvent->SetManufacturer(QStringLiteral("Maker"));
    pEvent->SetMessage(rMessage);
    return pEvent;
}

} // namespace

class TestManagerDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nonModalInfoBox();
    void newPassword_data();
    void newPassword();
    void newConnection();
    void splashClosesWhileAModalBoxIsOpen();
    void aboutBox();
    void eventLogWindow();
};

void TestManagerDialogs::initTestCase()
{
    ApplyOemIdentity();
}

// Checks the box's defaults and setters, then that a click on its button only emits
// ButtonClickedSignal once and leaves the box visible. The box is owned by a plain widget so it
// has a parent, as in the manager.
void TestManagerDialogs::nonModalInfoBox()
{
    QWidget owner;
    NonModalInfoBox box(QStringLiteral("Trying..."), &owner);
    QCOMPARE(box.objectName(), QStringLiteral("NonModalInfoBox"));
    QVERIFY(!box.isModal());
    QCOMPARE(box.GetText(), QStringLiteral("Trying..."));
    QCOMPARE(box.GetButtonText(), QStringLiteral("OK"));
    box.SetText(QStringLiteral("Other"));
    box.SetButtonText(QStringLiteral("Cancel"));
    QCOMPARE(box.GetText(), QStringLiteral("Other"));
    box.show();
    // The fixed size is only checked after show(), once the box has been laid out.
    QCOMPARE(box.size(), QSize(350, 100));

    // A click only reports itself; the box stays.
    QSignalSpy clicked(&box, &NonModalInfoBox::ButtonClickedSignal);
    Button(&box, QStringLiteral("Cancel"))->click();
    QCOMPARE(clicked.count(), 1);
    QVERIFY(box.isVisible());
}

// Passwords of 3 and 16 characters are accepted with no warning; a mismatch, an empty pair or 17
// characters each produce exactly one warning. The texts are compared exactly, including their
// trailing spaces and spelling.
void TestManagerDialogs::newPassword_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("warning");
    QTest::newRow("three letters") << "abc" << "abc" << QString();
    QTest::newRow("sixteen") << "0123456789abcdef" << "0123456789abcdef" << QString();
    QTest::newRow("one letter differs") << "abc" << "abd"
                                        << "The passwords do not match.  Abort";
    QTest::newRow("empty") << "" << ""
                           << "The new password cannot be the emptry string. ";
    QTest::newRow("seventeen") << "0123456789abcdefg" << "0123456789abcdefg"
                               << "The new password can be at most 16 characters.";
}

// Each row fills both password entries and clicks OK while exec() runs. An empty warning means the
// dialog must accept and return the first entry. Otherwise it must show that one warning over
// itself, stay open with the entries unchanged, and end rejected with no password.
void TestManagerDialogs::newPassword()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, warning);

    guiNewPasswordDialog dialog(nullptr);
    QCOMPARE(dialog.objectName(), QStringLiteral("New Password Dialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Change Password"));
    const QList<QLineEdit*> entries = dialog.findChildren<QLineEdit*>();
    QCOMPARE(entries.size(), 2);
    for (QLineEdit* pEntry : entries)
        QCOMPARE(pEntry->echoMode(), QLineEdit::Password);
    entries.at(0)->setText(first);
    entries.at(1)->setText(second);

    // Ignoring the dialog itself keeps it out of the driver's log, so Seen() holds only the
    // warning box.
    ModalBoxDriver driver;
    driver.Ignore(&dialog);
    QWidget* pWarningParent = nullptr;
    if (!warning.isEmpty()) {
        // Records the warning's parent for the check after exec() and requires the product name as
        // its title before closing it with Ok.
        driver.Then([&](QWidget* pBox) {
            pWarningParent = pBox->parentWidget();
            QCOMPARE(pBox->windowTitle(), GetProductName());
            qobject_cast<QMessageBox*>(pBox)->button(QMessageBox::Ok)->click();
        });
    }
    // OK, then (when the dialog stays open) Cancel.
    QTimer::singleShot(0, &dialog, [&]() { Button(&dialog, QStringLiteral("OK"))->click(); });
    // This second zero-delay timer runs after the one that clicks OK. It waits until the warning
    // has been seen and closed, then rejects the still-open dialog so that exec() can return.
    if (!warning.isEmpty()) {
        QTimer::singleShot(0, &dialog, [&]() {
            QTRY_COMPARE_WITH_TIMEOUT(driver.Seen().size(), 1, GiveUpMs(5000));
            // The dialog is still open with the entries as typed.
            QVERIFY(dialog.isVisible());
            QCOMPARE(entries.at(0)->text(), first);
            dialog.reject();
        });
    }
    // exec() blocks in its own event loop, and the queued timers above fire inside it.
    const int result = dialog.exec();
    if (warning.isEmpty()) {
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(dialog.GetPassword(), first);
        QVERIFY(driver.Seen().isEmpty());
    } else {
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(driver.Seen(), QStringList{warning});
        QCOMPARE(pWarningParent, &dialog);
        QVERIFY(dialog.GetPassword().isEmpty());
    }
}

void TestManagerDialogs::newConnection()
{
    // The dialog starts with the host and port it was given.
    guiNewConnectDialog dialog(nullptr, QStringLiteral("nas.local"), 51115);
    QCOMPARE(dialog.objectName(), QStringLiteral("New Connect Dialog"));
    QCOMPARE(dialog.windowTitle(), GetProductName());
    auto* pHost = dialog.findChild<QLineEdit*>(QStringLiteral("HostName"));
    auto* pPort = dialog.findChild<QLineEdit*>(QStringLiteral("PortNumber"));
    QVERIFY(pHost && pPort);
    QCOMPARE(dialog.GetHostName(), QStringLiteral("nas.local"));
    QCOMPARE(dialog.GetPort(), quint16(51115));

    // The port entry takes digits only, up to 65535.
    pPort->clear();
    // The letters are refused as they are typed, so "6a0b0c1" leaves only "6001".
    QTest::keyClicks(pPort, QStringLiteral("6a0b0c1"));
    QCOMPARE(pPort->text(), QStringLiteral("6001"));
    QCOMPARE(dialog.GetPort(), quint16(6001));
    pPort->clear();
    // "99999" is above 65535, and GetPort() gives 0 for it.
    QTest::keyClicks(pPort, QStringLiteral("99999"));
    QCOMPARE(dialog.GetPort(), quint16(0));

    // "OK" takes whatever the entries hold; an empty port is port 0.
    pPort->clear();
    pHost->setText(QStringLiteral("other"));
    // OK is clicked from a zero-delay timer because exec() below does not return until the dialog
    // closes.
    QTimer::singleShot(0, &dialog, [&]() { Button(&dialog, QStringLiteral("OK"))->click(); });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.GetHostName(), QStringLiteral("other"));
    QCOMPARE(dialog.GetPort(), quint16(0));
}

// The splash is a stay-on-top window, yet it must be hidden while a modal warning is open. The
// handler waits up to five seconds for it to go before clicking Ok. ShowModalWarning returns only
// after the handler, so the flag proves the check ran inside the box.
void TestManagerDialogs::splashClosesWhileAModalBoxIsOpen()
{
    guiSplash splash(50);
    splash.show();
    QVERIFY(splash.isVisible());
    QVERIFY(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    ModalBoxDriver driver;
    bool bClosedDuringBox = false;
    driver.Then([&](QWidget* pBox) {
        QTRY_VERIFY_WITH_TIMEOUT(!splash.isVisible(), GiveUpMs(5000));
        bClosedDuringBox = true;
        qobject_cast<QMessageBox*>(pBox)->button(QMessageBox::Ok)->click();
    });
    ShowModalWarning(nullptr, QStringLiteral("a box of the main window"));
    QVERIFY(bClosedDuringBox);
}

void TestManagerDialogs::aboutBox()
{
    QWidget owner;
    // A QPointer turns null when the dialog is deleted. This lets the test tell hiding apart from
    // disposal.
    QPointer<guiAbout> pAbout(new guiAbout(&owner));
    pAbout->show();
    QCOMPARE(pAbout->objectName(), QStringLiteral("About Dialog"));
    QVERIFY(!pAbout->isModal());
    QCOMPARE(pAbout->windowTitle(), QStringLiteral("About ") + GetProductName());
    QStringList texts;
    for (QLabel* pLabel : pAbout->findChildren<QLabel*>())
        texts.append(pLabel->text());
    QVERIFY(texts.contains(GetProductName() + QStringLiteral(" Configuration Tool")));
    QVERIFY(texts.contains(QStringLiteral("Version: ") + GetProductVersion()
                           + QStringLiteral("\n\n") + GetLegalNotice()));

    // Closing with the window frame only hides it.
    pAbout->close();
    // Any deferred deletion would run here, so a live pointer afterwards shows that close() only
    // hid the dialog.
    QCoreApplication::processEvents();
    QVERIFY(!pAbout.isNull());
    // Its Close button disposes of it.
    pAbout->show();
    Button(pAbout, QStringLiteral("Close"))->click();
    QVERIFY(!pAbout->isVisible());
    // The dialog is hidden at once, but its deletion happens later; QTRY keeps processing events
    // until the pointer clears.
    QTRY_VERIFY_WITH_TIMEOUT(pAbout.isNull(), GiveUpMs(5000));
}

void TestManagerDialogs::eventLogWindow()
{
    guiEventLog window(nullptr);
    QCOMPARE(window.objectName(), QStringLiteral("Event Log Window"));
    QCOMPARE(window.windowTitle(), QStringLiteral("Event Log "));
    QCOMPARE(window.size(), QSize(850, 400));
    QTableWidget* pTable = window.GetEventTable();
    // Before any log is set, the table has 100 empty rows. SetEventLog then sizes it to the number
    // of events.
    QCOMPARE(pTable->rowCount(), 100);
    QCOMPARE(pTable->columnCount(), 5);
    QStringList headers;
    for (int column = 0; column < 5; ++column)
        headers.append(pTable->horizontalHeaderItem(column)->text());
    QCOMPARE(headers, (QStringList{"Date", "Box SN", "Drive SN", "Drive Manufacturer", "Message"}));

    // The log as the daemon sends it, newest first; row order follows it.
    OxEventLog log;
    // Events are added newest first, and the rows keep that order. The third event's date ends in
    // "1", so MakeEvent gives it "DRIVE-1"; the middle one gets "DRIVE-2", which row 1 checks.
    log.AddEvent(MakeEvent(QStringLiteral("2024-05-03 10:00:03"), QStringLiteral("third")));
    log.AddEvent(MakeEvent(QStringLiteral("2024-05-03 10:00:02"), QStringLiteral("second")));
    log.AddEvent(MakeEvent(QStringLiteral("2024-05-03 10:00:01"), QStringLiteral("first")));
    window.SetEventLog(&log);
    QCOMPARE(pTable->rowCount(), 3);
    QCOMPARE(pTable->item(0, 4)->text(), QStringLiteral("third"));
    QCOMPARE(pTable->item(2, 0)->text(), QStringLiteral("2024-05-03 10:00:01"));
    QCOMPARE(pTable->item(1, 1)->text(), QStringLiteral("BOX-1"));
    QCOMPARE(pTable->item(1, 2)->text(), QStringLiteral("DRIVE-2"));
    QCOMPARE(pTable->item(1, 3)->text(), QStringLiteral("Maker"));
    // Cells are read-only.
    QVERIFY(!(pTable->item(0, 0)->flags() & Qt::ItemIsEditable));

    // The unique_ptr keeps the test in charge of deleting the late event, since AddEvent is handed
    // only a raw pointer.
    std::unique_ptr<OxEvent> pLate(MakeEvent(QStringLiteral("2024-05-03 10:00:04"),
                                             QStringLiteral("appended")));
    const int widthBefore = pTable->columnWidth(4);
    // AddEvent appends at the bottom even though this event's date is the newest. Adding it does
    // not change the width of the message column.
    window.AddEvent(pLate.get());
    QCOMPARE(pTable->rowCount(), 4);
    QCOMPARE(pTable->item(3, 4)->text(), QStringLiteral("appended"));
    QCOMPARE(pTable->columnWidth(4), widthBefore);

    OxEventLog empty;
    // An empty log leaves no rows at all, not the 100 the table starts with.
    window.SetEventLog(&empty);
    QCOMPARE(pTable->rowCount(), 0);

    QSignalSpy refresh(&window, &guiEventLog::RefreshEventLogSignal);
    window.show();
    // Refresh only emits RefreshEventLogSignal; the table is not touched. Close hides the window.
    Button(&window, QStringLiteral("Refresh"))->click();
    QCOMPARE(refresh.count(), 1);
    Button(&window, QStringLiteral("Close"))->click();
    QVERIFY(!window.isVisible());
}

QTEST_MAIN(TestManagerDialogs)
#include "tst_manager_dialogs.moc"
