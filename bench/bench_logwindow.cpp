// Pushes N rows through the debug trace log into its log window and, in the
// same run, appends the same rows in the same tree shape to a bare
// QTreeWidget; prints both times and their ratio. Then times the first
// search (Ctrl+F) for the last row of the log window. Runs offscreen unless
// a platform is chosen. Usage: bench_logwindow [N]

#include "DebugLog.h"
#include "DebugTraceScope.h"
#include "LogListView.h"
#include "ProductIdentityGui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Each step is a trace scope: its announcement at the top level and four
// rows under it (two text lines and two values), as a traced function
// leaves them.
constexpr int RowsPerStep = 5;
const char* const SourceFile = "BoxReader.cpp";

QString LastRowText(int steps)
{
    return QStringLiteral("done with block %1").arg(steps - 1);
}

double PushThroughTraceLog(int steps)
{
    DebugLog log;
    log.SetMaxLevel(20);
    log.SetShowInWindow(true);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < steps; ++i) {
        DebugTraceScope scope(QStringLiteral("Step %1").arg(i), log);
        log << "reading block " << i << "\n";
        log.LogValue(QStringLiteral("block"), qint32(i), QString::fromLatin1(SourceFile), 120);
        log.LogValue(QStringLiteral("status"), QStringLiteral("ok"),
                     QString::fromLatin1(SourceFile), 121);
        log << "done with block " << i << "\n";
    }
    // The rows still waiting to be laid out count as well.
    QCoreApplication::processEvents();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

double AppendToBareTree(int steps)
{
    QTreeWidget tree;
    tree.setHeaderLabels({QStringLiteral("Message..."), QStringLiteral("Variable"),
                          QStringLiteral("Hex Value"), QStringLiteral("Value"),
                          QStringLiteral("FileName"), QStringLiteral("Line no.")});
    tree.show();
    const QString file = QString::fromLatin1(SourceFile);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < steps; ++i) {
        auto* pStep = new QTreeWidgetItem(&tree);
        pStep->setText(0, QStringLiteral("Step %1").arg(i) + QStringLiteral(" called"));
        auto* pReading = new QTreeWidgetItem(pStep);
        pReading->setText(0, QStringLiteral("reading block ") + QString::number(i));
        pStep->setExpanded(true);
        auto* pBlock = new QTreeWidgetItem(pStep);
        pBlock->setText(1, QStringLiteral("block"));
        pBlock->setText(3, QString::number(i));
        pBlock->setText(2, QStringLiteral("0x") + QString::number(i, 16));
        pBlock->setText(4, file);
        pBlock->setText(5, QStringLiteral("120"));
        auto* pStatus = new QTreeWidgetItem(pStep);
        pStatus->setText(1, QStringLiteral("status"));
        pStatus->setText(3, QStringLiteral("ok"));
        pStatus->setText(4, file);
        pStatus->setText(5, QStringLiteral("121"));
        auto* pDone = new QTreeWidgetItem(pStep);
        pDone->setText(0, QStringLiteral("done with block ") + QString::number(i));
    }
    QCoreApplication::processEvents();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

LogListView* TheLogWindow()
{
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        if (auto* pView = qobject_cast<LogListView*>(pWidget))
            return pView;
    }
    return nullptr;
}

struct SearchTimes
{
    double dWithDialog = 0;
    double dAfterEnter = 0;
    bool bFound = false;
};

// Ctrl+F on the log window with the text entered as soon as the dialog
// shows: the time of the whole search, and from Enter to the row shown.
SearchTimes FirstSearch(LogListView* pView, const QString& rText)
{
    SearchTimes times;
    QElapsedTimer afterEnter;
    QTimer answer;
    answer.setInterval(0);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* pDialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!pDialog)
            return;
        answer.stop();
        pDialog->setTextValue(rText);
        afterEnter.start();
        pDialog->accept();
    });
    answer.start();
    QElapsedTimer whole;
    whole.start();
    pView->Find();
    times.dWithDialog = static_cast<double>(whole.nsecsElapsed()) / 1e6;
    times.dAfterEnter = afterEnter.isValid()
        ? static_cast<double>(afterEnter.nsecsElapsed()) / 1e6 : times.dWithDialog;
    QTreeWidgetItem* pCurrent = pView->currentItem();
    times.bFound = pCurrent && pCurrent->text(0) == rText;
    return times;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallGuiSupport();

    const int rows = argc > 1 ? std::max(RowsPerStep, std::atoi(argv[1])) : 100000;
    const int steps = rows / RowsPerStep;

    // The first widget shown loads fonts and style; neither run pays it.
    AppendToBareTree(1);
    const double bare = AppendToBareTree(steps);
    const double logged = PushThroughTraceLog(steps);
    LogListView* pView = TheLogWindow();
    if (!pView) {
        std::fprintf(stderr, "bench_logwindow: the trace log made no window\n");
        return 1;
    }
    const int shown = pView->topLevelItemCount() * RowsPerStep;
    const SearchTimes search = FirstSearch(pView, LastRowText(steps));

    std::printf("rows:                          %d (%d steps of %d rows)\n", steps * RowsPerStep,
                steps, RowsPerStep);
    std::printf("bare QTreeWidget append:       %.1f ms\n", bare);
    std::printf("trace log into log window:     %.1f ms (%d rows in the window)\n", logged, shown);
    std::printf("ratio log window / bare:       %.2fx (goal <= 3x)\n", logged / bare);
    std::printf("first search for the last row: %.1f ms from Enter to the row shown"
                " (goal < 50 ms), %.1f ms with the dialog; %s\n",
                search.dAfterEnter, search.dWithDialog, search.bFound ? "found" : "NOT FOUND");
    delete pView;
    return search.bFound && shown == steps * RowsPerStep ? 0 : 1;
}
