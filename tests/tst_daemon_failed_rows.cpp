// The event log's rows of failed password checks, which no attack may
// flood: one row a share (a wide network, a user of this computer) an
// hour, rewritten in place as its failures come; five shares named an
// hour and the others together, the budget's spells in two rows more, so
// that whatever comes adds at most RowsPerHour rows an hour; a row that
// was changed or is gone is never written over, a new one is made, a few
// at most a share an hour, however often its row is edited.

#include <QtTest>

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>

#include "EventsDatabase.h"
#include "OxCodeList.h"
#include "OxFailedCheckRows.h"
#include "OxPasswordSource.h"
#include "OxSummaryRows.h"

namespace {

using Rows = OxFailedCheckRows;

OxPasswordSource From(const QString& rAddress, qint64 iUser = -1)
{
    return OxPasswordSource::Of(QHostAddress(rAddress), iUser);
}

// The Events rows' messages, in row order.
QStringList Messages(OxDatabase& rDB)
{
    QStringList messages;
    QSqlQuery query(rDB.Connection());
    if (query.exec(QStringLiteral("SELECT Message FROM Events ORDER BY rowid")))
        while (query.next())
            messages << CodeListToString(query.value(0).toString());
    return messages;
}

} // namespace

class TestDaemonFailedRows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void oneRowAShareAnHour();
    void floodAddsAFewRowsAnHour();
    void changedOrGoneRowIsNotWrittenOver();
    void rowsOfAShareStayBoundedWhenItsRowIsEdited();

private:
    std::unique_ptr<QTemporaryDir> pDir;
    QString OldDir;
};

void TestDaemonFailedRows::init()
{
    // The events file lies in the working directory, as the daemon's does.
    pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(pDir->isValid());
    OldDir = QDir::currentPath();
    QDir::setCurrent(pDir->path());
}

void TestDaemonFailedRows::cleanup()
{
    QDir::setCurrent(OldDir);
    pDir.reset();
}

void TestDaemonFailedRows::oneRowAShareAnHour()
{
    const std::unique_ptr<OxDatabase> pDB = OpenEventsDatabase(QStringLiteral("rows"));
    QVERIFY(pDB);
    Rows rows;
    qint64 iNow = 5 * Rows::Hour;
    // Three wrong passwords from two addresses of one /16, the last paused.
    rows.Failed(pDB.get(), From(QStringLiteral("10.5.1.1")), 0, iNow);
    rows.Failed(pDB.get(), From(QStringLiteral("10.5.2.2")), 0, iNow += 1000);
    rows.Failed(pDB.get(), From(QStringLiteral("10.5.2.2")), 4000, iNow += 1000);
    // A user of this computer, and one that could not be told.
    rows.Failed(pDB.get(), From(QStringLiteral("127.0.0.3"), 1000), 0, iNow);
    rows.Failed(pDB.get(), From(QStringLiteral("127.0.0.4")), 0, iNow);
    QStringList messages = Messages(*pDB);
    QCOMPARE(messages.size(), 3);
    static const QRegularExpression network(QStringLiteral(
        "^Invalid passwords from 10\\.5\\.0\\.0/16 since \\d\\d:\\d\\d:\\d\\d: 3 in all, the last at "
        "\\d\\d:\\d\\d:\\d\\d from 10\\.5\\.2\\.2, whose checks are paused for 4 s\\.\\n$"));
    QVERIFY2(network.match(messages.at(0)).hasMatch(), qPrintable(messages.at(0)));
    QVERIFY2(messages.at(1).startsWith(QStringLiteral("Invalid passwords from user 1000 of this computer since ")),
             qPrintable(messages.at(1)));
    QVERIFY2(messages.at(1).endsWith(QStringLiteral(" from 127.0.0.3 (user 1000 of this computer).\n")),
             qPrintable(messages.at(1)));
    QVERIFY2(messages.at(2).startsWith(QStringLiteral("Invalid passwords from a user of this computer not known since ")),
             qPrintable(messages.at(2)));
    // The next hour starts rows of its own.
    rows.Failed(pDB.get(), From(QStringLiteral("10.5.1.1")), 0, 6 * Rows::Hour);
    messages = Messages(*pDB);
    QCOMPARE(messages.size(), 4);
    QVERIFY(messages.last().contains(QStringLiteral(": 1 in all,")));
}

void TestDaemonFailedRows::floodAddsAFewRowsAnHour()
{
    const std::unique_ptr<OxDatabase> pDB = OpenEventsDatabase(QStringLiteral("rows"));
    QVERIFY(pDB);
    Rows rows;
    // Two hours: a failure every 6 s (all the budget gives) from a /16
    // after another, and the budget spent and back every minute.
    const qint64 iStart = 7 * Rows::Hour + Rows::Hour / 2;
    int iFailures = 0;
    for (qint64 iNow = iStart; iNow < iStart + 2 * Rows::Hour; iNow += 6000, ++iFailures) {
        rows.Failed(pDB.get(), From(QStringLiteral("10.%1.0.1").arg(iFailures % 250)), 0, iNow);
        if (iNow % 60000 == 0) {
            rows.BudgetSpent(pDB.get(), iNow);
            OxPasswordBudget::Episode episode;
            episode.iStart = iNow;
            episode.iLastRefusal = iNow + 20000;
            episode.iRefused = 100;
            episode.Busiest = {{QStringLiteral("10.1.0.0/16"), 60}};
            rows.BudgetBack(pDB.get(), episode, iNow + 32000);
        }
    }
    const QStringList messages = Messages(*pDB);
    qInfo("%d failures from 250 networks and 120 spells of the budget in two hours: %d rows", iFailures,
          int(messages.size()));
    // Two hours from half past: three hours' rows at most.
    QVERIFY2(messages.size() <= 3 * Rows::RowsPerHour, qPrintable(QString::number(messages.size())));
    // The others of each hour are one row, counted.
    QVERIFY(std::any_of(messages.cbegin(), messages.cend(), [](const QString& r) {
        return r.startsWith(QStringLiteral("Invalid passwords from other networks and users of this computer (245) "));
    }));
    QVERIFY(std::any_of(messages.cbegin(), messages.cend(), [](const QString& r) {
        return r.contains(QStringLiteral("were refused in 60 spells this hour"));
    }));
}

void TestDaemonFailedRows::changedOrGoneRowIsNotWrittenOver()
{
    std::unique_ptr<OxDatabase> pDB = OpenEventsDatabase(QStringLiteral("rows"));
    QVERIFY(pDB);
    Rows rows;
    const qint64 iNow = 9 * Rows::Hour;
    rows.Failed(pDB.get(), From(QStringLiteral("10.5.1.1")), 0, iNow);
    // Somebody else's hand on the row.
    QVERIFY(pDB->Exec(QStringLiteral("UPDATE Events SET Message=?"), {StringToCodeList(QStringLiteral("edited"))}));
    rows.Failed(pDB.get(), From(QStringLiteral("10.5.1.1")), 0, iNow);
    QStringList messages = Messages(*pDB);
    QCOMPARE(messages.size(), 2);
    QCOMPARE(messages.first(), QStringLiteral("edited"));
    QVERIFY(messages.last().contains(QStringLiteral(": 2 in all,")));
    // The file replaced by another: the row goes to the new file, and the
    // row of the same number there is left alone.
    QVERIFY(QFile::rename(QString::fromLatin1(EventsDatabaseFile), QStringLiteral("old.db")));
    {
        const std::unique_ptr<OxDatabase> pOther = OpenEventsDatabase(QStringLiteral("other"));
        QVERIFY(pOther);
        for (int i = 0; i < 2; ++i)
            QVERIFY(pOther->Exec(QStringLiteral("INSERT INTO Events VALUES ('', '', '', '', ?)"),
                                 {StringToCodeList(QStringLiteral("other %1").arg(i))}));
    }
    rows.Failed(pDB.get(), From(QStringLiteral("10.5.1.1")), 0, iNow);
    messages = Messages(*pDB);
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages.mid(0, 2), (QStringList{QStringLiteral("other 0"), QStringLiteral("other 1")}));
    QVERIFY(messages.last().contains(QStringLiteral(": 3 in all,")));
}

void TestDaemonFailedRows::rowsOfAShareStayBoundedWhenItsRowIsEdited()
{
    std::unique_ptr<OxDatabase> pDB = OpenEventsDatabase(QStringLiteral("rows"));
    QVERIFY(pDB);
    Rows rows;
    const qint64 iNow = 11 * Rows::Hour;
    const OxPasswordSource guesser = From(QStringLiteral("10.5.1.1"));
    rows.Failed(pDB.get(), guesser, 0, iNow);
    // Its row edited after every failure: a new row each time, up to the
    // bound of the hour, and no more.
    for (int i = 0; i < 10; ++i) {
        QVERIFY(pDB->Exec(QStringLiteral("UPDATE Events SET Message=?"),
                          {StringToCodeList(QStringLiteral("edited"))}));
        rows.Failed(pDB.get(), guesser, 0, iNow);
    }
    QCOMPARE(Messages(*pDB), QStringList(OxSummaryRows::RowsPerKey, QStringLiteral("edited")));
    // The next hour makes rows again.
    rows.Failed(pDB.get(), guesser, 0, iNow + Rows::Hour);
    QCOMPARE(Messages(*pDB).size(), OxSummaryRows::RowsPerKey + 1);
}

QTEST_GUILESS_MAIN(TestDaemonFailedRows)
#include "tst_daemon_failed_rows.moc"
