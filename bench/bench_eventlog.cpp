// The event log of a long-lived daemon: its newest 501 rows fetched from an
// events table of 1,000,000 rows, next to the same query run bare through
// QtSql in the same run. The figure is the ratio fetch / bare query, in
// wall time and in the thread's CPU time (which a busy machine disturbs
// less: time the thread waits for a core is not counted). The fetch reads
// its code-list columns as the bytes they are stored as; a second anchor is
// the bare query in that form, which shows what the decoding and the
// objects cost on their own.
//
//   bench_eventlog [ROWS]     the table's size, 1,000,000 by default
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <cstdio>
#include <memory>
#include <vector>

#include "BenchFigures.h"
#include "EventsDatabase.h"
#include "OxCodeList.h"
#include "OxDatabase.h"
#include "OxEventLog.h"

namespace {

constexpr int kDefaultRows = 1000000;
constexpr int kRounds = 200;

void Fill(OxDatabase& rDB, int rows)
{
    rDB.Exec(QStringLiteral("BEGIN"));
    QSqlQuery insert(rDB.Connection());
    insert.prepare(QStringLiteral("INSERT INTO Events VALUES (?, ?, ?, ?, ?)"));
    const QString boxes[] = {StringToCodeList(QStringLiteral("QV00012345")),
                             StringToCodeList(QStringLiteral("QV00067890"))};
    const QString model = StringToCodeList(QStringLiteral("ST3250823AS"));
    const QString drive = StringToCodeList(QStringLiteral("5ND0MS6K"));
    const QString message = StringToCodeList(QStringLiteral("HandleStatusChange/drives called....\n"));
    // About ten rows a minute for the whole of the table.
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0));
    for (int i = 0; i < rows; ++i) {
        insert.addBindValue(start.addSecs(qint64(i) * 6).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        insert.addBindValue(boxes[i % 2]);
        insert.addBindValue(model);
        insert.addBindValue(drive);
        insert.addBindValue(message);
        insert.exec();
    }
    rDB.Exec(QStringLiteral("COMMIT"));
}

// The newest rows, read as texts and nothing more.
qint64 BareQuery(OxDatabase& rDB)
{
    qint64 rows = 0;
    QSqlQuery query(rDB.Connection());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT Date, BoxSN, DriveManufacturer, DriveSN, Message from Events "
                                 "ORDER BY Date DESC, rowid DESC LIMIT ?"));
    query.addBindValue(EventLogMaxRows);
    query.exec();
    while (query.next()) {
        for (int c = 0; c < 5; ++c)
            rows += query.value(c).toString().size() > 0;
    }
    return rows;
}

// The statement the fetch runs, its rows read and nothing more: the date as
// a text, the code lists as bytes.
qint64 BareQueryAsBytes(OxDatabase& rDB)
{
    qint64 rows = 0;
    QSqlQuery query(rDB.Connection());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT Date, CAST(BoxSN AS BLOB), CAST(DriveManufacturer AS BLOB), "
                                 "CAST(DriveSN AS BLOB), CAST(Message AS BLOB) from Events "
                                 "ORDER BY Date DESC, rowid DESC LIMIT ?"));
    query.addBindValue(EventLogMaxRows);
    query.exec();
    while (query.next()) {
        rows += query.value(0).toString().size() > 0;
        for (int c = 1; c < 5; ++c)
            rows += query.value(c).toByteArray().size() > 0;
    }
    return rows;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    std::unique_ptr<OxDatabase> pDB = OpenEventsDatabase(QStringLiteral("bench-events"));
    if (!pDB) {
        std::fprintf(stderr, "cannot open the events database\n");
        return 1;
    }
    // The table's size may be given (rows) for a quicker look.
    const int rows = argc > 1 ? QByteArray(argv[1]).toInt() : kDefaultRows;
    QElapsedTimer timer;
    timer.start();
    Fill(*pDB, rows > 0 ? rows : kDefaultRows);
    std::printf("filled %d rows in %.1f s\n", rows > 0 ? rows : kDefaultRows, timer.elapsed() / 1000.0);

    // Warm both paths once, then alternate rounds so neither gets a cache
    // the other lacks.
    BareQuery(*pDB);
    BareQueryAsBytes(*pDB);
    delete ReadEventLog(pDB.get());
    std::vector<qint64> bareNs, fetchNs, bareCpuNs, fetchCpuNs, bytesNs, bytesCpuNs;
    qint64 check = 0;
    for (int round = 0; round < kRounds; ++round) {
        timer.restart();
        qint64 cpu = ThreadCpuNs();
        check += BareQuery(*pDB);
        bareCpuNs.push_back(ThreadCpuNs() - cpu);
        bareNs.push_back(timer.nsecsElapsed());
        timer.restart();
        cpu = ThreadCpuNs();
        check += BareQueryAsBytes(*pDB);
        bytesCpuNs.push_back(ThreadCpuNs() - cpu);
        bytesNs.push_back(timer.nsecsElapsed());
        timer.restart();
        cpu = ThreadCpuNs();
        std::unique_ptr<OxEventLog> pLog(ReadEventLog(pDB.get()));
        fetchCpuNs.push_back(ThreadCpuNs() - cpu);
        fetchNs.push_back(timer.nsecsElapsed());
        check += pLog ? pLog->GetNumEvents() : 0;
    }
    // Medians: the machine may be shared, and a median shrugs off a round
    // that another program slowed down.
    const double bareMs = Median(bareNs) / 1e6;
    const double fetchMs = Median(fetchNs) / 1e6;
    std::printf("bare QtSql query (501 rows): %.3f ms (median of %d)\n", bareMs, kRounds);
    std::printf("event-log fetch  (501 rows): %.3f ms (median of %d)\n", fetchMs, kRounds);
    std::printf("ratio fetch / bare query: %.2f  (check %lld)\n", fetchMs / bareMs, static_cast<long long>(check));
    std::printf("in CPU time: bare %.3f ms, fetch %.3f ms, ratio %.2f  (goal: at most 1.2)\n",
                Median(bareCpuNs) / 1e6, Median(fetchCpuNs) / 1e6, Median(fetchCpuNs) / Median(bareCpuNs));
    std::printf("the fetch's own statement bare (code lists as bytes): %.3f ms; fetch / it: %.2f "
                "(CPU time %.2f)\n",
                Median(bytesNs) / 1e6, fetchMs / (Median(bytesNs) / 1e6), Median(fetchCpuNs) / Median(bytesCpuNs));
    return 0;
}
