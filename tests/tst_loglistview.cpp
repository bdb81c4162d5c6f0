// The log window: keys, the text search over collapsed branches with its
// wrap-round, and the column choice.
#include <QtTest>

#include <functional>

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

#include "LogListView.h"
#include "LogListViewItem.h"
#include "ProductIdentity.h"

namespace {

// Answers the next modal dialog it recognises (the function returns true for
// it) once it shows, so that a fault shows as a failure instead of a hang;
// counts the dialogs answered.
using Answer = std::function<bool(QWidget*)>;
class DialogAnswerer : public QObject
{
public:
    explicit DialogAnswerer(Answer answer)
        : fnAnswer(std::move(answer))
    {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            QWidget* pDialog = QApplication::activeModalWidget();
            if (pDialog && fnAnswer(pDialog)) {
                timer.stop();
                ++iAnswered;
            }
        });
        timer.start();
    }
    int Answered() const { return iAnswered; }

private:
    Answer fnAnswer;
    QTimer timer;
    int iAnswered = 0;
};

struct DialogSeen
{
    QString strTitle;
    QString strLabel;
    QStringList items;
    QString strPreselected;
};

// Enters the text (or cancels when it is null) in a text or list dialog.
Answer Enter(const QString& rText, DialogSeen* pSeen = nullptr)
{
    return [=](QWidget* pWidget) {
        auto* pDialog = qobject_cast<QInputDialog*>(pWidget);
        if (!pDialog)
            return false;
        if (pSeen)
            *pSeen = {pDialog->windowTitle(), pDialog->labelText(), pDialog->comboBoxItems(),
                      pDialog->textValue()};
        if (rText.isNull()) {
            pDialog->reject();
            return true;
        }
        pDialog->setTextValue(rText);
        pDialog->accept();
        return true;
    };
}

Answer CloseMessage(DialogSeen* pSeen)
{
    return [=](QWidget* pWidget) {
        auto* pBox = qobject_cast<QMessageBox*>(pWidget);
        if (!pBox)
            return false;
        pSeen->strTitle = pBox->windowTitle();
        pSeen->strLabel = pBox->text();
        pBox->accept();
        return true;
    };
}

} // namespace

class TestLogListView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void find_data();
    void find();
    void findNextAndCancel();
    void emptyWindow();
    void columnChoice_data();
    void columnChoice();
    void otherKeysMoveTheSelection();
    void newRowsGoRightAfterTheirRow();

private:
    QTreeWidgetItem* Row(const QString& rPath) const;
    void Find(const QString& rText);
    void FindNextQuietly();
    QTreeWidgetItem* Selected() const;

    std::unique_ptr<LogListView> pView;
};

// Scan started
//   Probe disk 0
//     Box found on disk 0      (hex value 0x1f)
//   Probe disk 1
// Scan finished
//   Box found on disk 1
// Idle
void TestLogListView::init()
{
    SetProductName(QStringLiteral("Quenvar Manager"));
    pView = std::make_unique<LogListView>();
    for (const char* pHeading : {"Message...", "Variable", "Hex Value", "Value", "FileName",
                                 "Line no."})
        pView->AddLogColumn(QString::fromLatin1(pHeading));
    LogListViewItem* pScan = pView->NewLogRow(nullptr, nullptr);
    pScan->setText(0, "Scan started");
    LogListViewItem* pProbe0 = pView->NewLogRow(pScan, nullptr);
    pProbe0->setText(0, "Probe disk 0");
    LogListViewItem* pFound0 = pView->NewLogRow(pProbe0, nullptr);
    pFound0->setText(0, "Box found on disk 0");
    pFound0->setText(2, "0x1f");
    pView->NewLogRow(pScan, pProbe0)->setText(0, "Probe disk 1");
    LogListViewItem* pDone = pView->NewLogRow(nullptr, pScan);
    pDone->setText(0, "Scan finished");
    pView->NewLogRow(pDone, nullptr)->setText(0, "Box found on disk 1");
    pView->NewLogRow(nullptr, pDone)->setText(0, "Idle");
    pView->collapseAll();
    pView->show();
}

void TestLogListView::cleanup()
{
    pView.reset();
}

// A path of row numbers from the top, "1.0" is the first child of the second
// top-level row; empty for none.
QTreeWidgetItem* TestLogListView::Row(const QString& rPath) const
{
    if (rPath.isEmpty())
        return nullptr;
    const QStringList steps = rPath.split('.');
    QTreeWidgetItem* pItem = pView->topLevelItem(steps.first().toInt());
    for (int i = 1; i < steps.size() && pItem; ++i)
        pItem = pItem->child(steps[i].toInt());
    return pItem;
}

QTreeWidgetItem* TestLogListView::Selected() const
{
    return pView->selectedItems().value(0);
}

// A search that is expected to find a row or to be cancelled.
void TestLogListView::Find(const QString& rText)
{
    DialogSeen message;
    DialogAnswerer closer(CloseMessage(&message));
    DialogAnswerer answer(Enter(rText));
    QTest::keyClick(pView.get(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(answer.Answered(), 1);
    QCOMPARE(closer.Answered(), 0);
}

void TestLogListView::find_data()
{
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("found");
    QTest::newRow("collapsed branch, capitals") << "" << "BOX FOUND" << "0.0.0";
    QTest::newRow("next after the selection") << "0.0.0" << "box found" << "1.0";
    QTest::newRow("walk starts at the first child") << "0.0" << "disk" << "0.0.0";
    QTest::newRow("wraps round to an earlier row") << "1.0" << "box found" << "0.0.0";
    QTest::newRow("only match is the selection") << "1" << "Scan FINISHED" << "1";
    QTest::newRow("selection is the last row") << "2" << "idle" << "2";
    QTest::newRow("no match") << "0.1" << "mounted" << "";
}

void TestLogListView::find()
{
    QFETCH(QString, selected);
    QFETCH(QString, text);
    QFETCH(QString, found);
    if (QTreeWidgetItem* pSelected = Row(selected))
        pView->setCurrentItem(pSelected);

    DialogSeen dialog;
    DialogSeen message;
    DialogAnswerer answer(Enter(text, &dialog));
    DialogAnswerer closer(CloseMessage(&message));
    QTest::keyClick(pView.get(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(answer.Answered(), 1);
    // The information box follows the text dialog only when nothing matched.
    QCOMPARE(closer.Answered(), found.isEmpty() ? 1 : 0);
    QCOMPARE(dialog.strTitle, QStringLiteral("Log Search"));
    QCOMPARE(dialog.strLabel, QStringLiteral("Input text to search:"));
    QCOMPARE(dialog.strPreselected, QString());

    if (found.isEmpty()) {
        QCOMPARE(message.strTitle, QStringLiteral("Quenvar Manager"));
        QCOMPARE(message.strLabel, "Unable to find '" + text + " in the listview.");
        QCOMPARE(Selected(), Row(selected));
        return;
    }
    QTreeWidgetItem* pFound = Row(found);
    QCOMPARE(Selected(), pFound);
    QCOMPARE(pView->currentItem(), pFound);
    // The branches above the row are opened so that it is in view.
    for (QTreeWidgetItem* pParent = pFound->parent(); pParent; pParent = pParent->parent())
        QVERIFY(pParent->isExpanded());
    QVERIFY(pView->visualItemRect(pFound).isValid());
}

// Ctrl+G that must neither show a dialog nor wait for one.
void TestLogListView::FindNextQuietly()
{
    DialogAnswerer guard([](QWidget* pWidget) {
        auto* pDialog = qobject_cast<QDialog*>(pWidget);
        if (pDialog)
            pDialog->reject();
        return pDialog != nullptr;
    });
    QTest::keyClick(pView.get(), Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(guard.Answered(), 0);
}

void TestLogListView::findNextAndCancel()
{
    // Ctrl+G before any search does nothing.
    FindNextQuietly();
    QCOMPARE(Selected(), nullptr);

    Find("box found");
    QCOMPARE(Selected(), Row("0.0.0"));
    FindNextQuietly();
    QCOMPARE(Selected(), Row("1.0"));
    FindNextQuietly();
    QCOMPARE(Selected(), Row("0.0.0"));

    // Cancelling the search dialog forgets the remembered text.
    Find(QString());
    QCOMPARE(Selected(), Row("0.0.0"));
    FindNextQuietly();
    QCOMPARE(Selected(), Row("0.0.0"));

    // Finding nothing again shows no message and keeps the selection.
    Find("scan");
    QCOMPARE(Selected(), Row("1"));
    pView->clear();
    FindNextQuietly();
    QCOMPARE(Selected(), nullptr);
}

void TestLogListView::emptyWindow()
{
    pView->clear();
    DialogSeen message;
    DialogAnswerer closer(CloseMessage(&message));
    DialogAnswerer answer(Enter("anything"));
    QTest::keyClick(pView.get(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(answer.Answered(), 1);
    QCOMPARE(closer.Answered(), 1);
    QCOMPARE(message.strTitle, QStringLiteral("Quenvar Manager"));
    QCOMPARE(message.strLabel, QStringLiteral("Unable to find 'anything in the listview."));
}

void TestLogListView::columnChoice_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("column");
    QTest::newRow("C alone, variable") << int(Qt::NoModifier) << "Variable ( col 1)" << 1;
    QTest::newRow("Ctrl+C, hex value") << int(Qt::ControlModifier) << "Hex Value ( col 2)" << 2;
    QTest::newRow("Shift+C, value") << int(Qt::ShiftModifier) << "Value ( col 3)" << 3;
    QTest::newRow("file name") << int(Qt::NoModifier) << "FileName ( col 4)" << 4;
    QTest::newRow("line number") << int(Qt::NoModifier) << "Line no. ( col 5)" << 5;
    QTest::newRow("cancelled") << int(Qt::NoModifier) << QString() << 0;
}

void TestLogListView::columnChoice()
{
    QFETCH(int, modifiers);
    QFETCH(QString, choice);
    QFETCH(int, column);
    DialogSeen dialog;
    {
        DialogAnswerer answer(Enter(choice, &dialog));
        QTest::keyClick(pView.get(), Qt::Key_C, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(answer.Answered(), 1);
    }
    QCOMPARE(dialog.strTitle, QStringLiteral("Log find"));
    QCOMPARE(dialog.strLabel, QStringLiteral("Specify the column to be searched:"));
    QCOMPARE(dialog.items, (QStringList{"Message ( col 0)", "Variable ( col 1)",
                                        "Hex Value ( col 2)", "Value ( col 3)",
                                        "FileName ( col 4)", "Line no. ( col 5)"}));
    QCOMPARE(dialog.strPreselected, QStringLiteral("Message ( col 0)"));
    QCOMPARE(pView->GetSearchColumn(), column);

    // The next choice starts from the chosen column.
    DialogAnswerer again(Enter(QString(), &dialog));
    QTest::keyClick(pView.get(), Qt::Key_C);
    QCOMPARE(dialog.strPreselected, dialog.items[column]);
}

void TestLogListView::otherKeysMoveTheSelection()
{
    // Searching the hex column finds the row by its value alone.
    {
        DialogAnswerer answer(Enter("Hex Value ( col 2)"));
        QTest::keyClick(pView.get(), Qt::Key_C);
    }
    Find("0X1F");
    QCOMPARE(Selected(), Row("0.0.0"));

    // Keys the window does not use reach the tree.
    QTest::keyClick(pView.get(), Qt::Key_Down);
    QCOMPARE(pView->currentItem(), Row("0.1"));
    QTest::keyClick(pView.get(), Qt::Key_F);
    QTest::keyClick(pView.get(), Qt::Key_G);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestLogListView::newRowsGoRightAfterTheirRow()
{
    // After the last row of a level the row is appended; after any other
    // row it goes in right behind it, at the top level and below a row.
    pView->NewLogRow(nullptr, static_cast<LogListViewItem*>(Row("0")))->setText(0, "second");
    pView->NewLogRow(nullptr, static_cast<LogListViewItem*>(Row("3")))->setText(0, "last");
    auto* pScan = static_cast<LogListViewItem*>(Row("0"));
    pView->NewLogRow(pScan, static_cast<LogListViewItem*>(Row("0.0")))->setText(0, "between");
    pView->NewLogRow(pScan, static_cast<LogListViewItem*>(Row("0.2")))->setText(0, "after");

    QStringList top;
    for (int i = 0; i < pView->topLevelItemCount(); ++i)
        top << pView->topLevelItem(i)->text(0);
    QCOMPARE(top, (QStringList{"Scan started", "second", "Scan finished", "Idle", "last"}));
    QStringList children;
    for (int i = 0; i < pScan->childCount(); ++i)
        children << pScan->child(i)->text(0);
    QCOMPARE(children, (QStringList{"Probe disk 0", "between", "Probe disk 1", "after"}));
    QCOMPARE(pView->LogRowParent(static_cast<LogListViewItem*>(Row("0.3"))), pScan);
    // Log rows are one line each; the view lays them out without measuring
    // every one.
    QVERIFY(pView->uniformRowHeights());
}

QTEST_MAIN(TestLogListView)
#include "tst_loglistview.moc"
