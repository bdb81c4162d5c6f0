#ifndef GUIEVENTLOG_H
#define GUIEVENTLOG_H

#include <QMainWindow>

class QTableWidget;
class OxEvent;
class OxEventLog;
class guiSystemDisplay;

// The daemon's event log as a table: date, box and drive serial numbers,
// drive maker and message, one row per event, newest first as the daemon
// sends them. The main window makes it on first use and afterwards only
// hides and shows it.
class guiEventLog : public QMainWindow
{
    Q_OBJECT

public:
    // Rows shown before the first answer arrives.
    static constexpr int InitialRows = 100;

    explicit guiEventLog(guiSystemDisplay* pOwner);

    // Shows the whole log, replacing what was shown; the log stays the
    // caller's.
    void SetEventLog(OxEventLog* pLog);
    // Appends one row; the event stays the caller's.
    void AddEvent(OxEvent* pEvent);

    QTableWidget* GetEventTable() const { return pEventTable; }

signals:
    void RefreshEventLogSignal();

public slots:
    void Refresh();
    void Close();

private:
    void FillRow(int row, const OxEvent& rEvent);

    guiSystemDisplay* pOwner;
    QWidget* pVBox;
    QTableWidget* pEventTable;
};

#endif
