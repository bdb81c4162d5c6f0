#ifndef TESTNOTIFY_H
#define TESTNOTIFY_H

#include <QObject>

// The daemon's notifications: e-mail under the stored rules (schedules over
// an injected clock, record texts, templates, delivery through a real SMTP
// server and the failure reports), the test mail, and the notification
// program (its arguments as a recorder program receives them, and its rows).
class TestNotify : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // E-mail (EmailTests.cpp).
    void secondsSince_data();
    void secondsSince();
    void schedule_data();
    void schedule();
    void recordText_data();
    void recordText();
    void emailMacros_data();
    void emailMacros();
    void ruleDecides();
    void mailArrives();
    void oncePerMinute();
    void failureReachesClientsAndLog_data();
    void failureReachesClientsAndLog();
    void testMail();
    void bothThreads();

    // Notification program (NotifyProgramTests.cpp).
    void commandWords_data();
    void commandWords();
    void programArguments_data();
    void programArguments();
    void recorderDriveReplacement();
    void recorderPartitionChange();
    void missingProgram();
    void hangingProgram();
    void noProgramNoRow();
};

#endif
