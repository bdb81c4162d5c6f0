#ifndef MODALBOXDRIVER_H
#define MODALBOXDRIVER_H

// Answers the modal boxes a test makes the program open, in the order they
// appear, the way a user would: clicks a button, types an answer, cancels.
// Each box's text is recorded. A box that appears with no answer queued is
// recorded and cancelled, so a test never hangs on a forgotten box.

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

#include "GiveUp.h"

class ModalBoxDriver : public QObject
{
    Q_OBJECT

public:
    using Answer = std::function<void(QWidget* pBox)>;

    ModalBoxDriver();
    ~ModalBoxDriver() override;

    void Then(Answer answer);
    // A message box: the button whose text, without "&", is rText.
    void ThenClick(const QString& rText);
    // An input dialog: types the text and accepts.
    void ThenType(const QString& rText);
    // Rejects the dialog (Escape / Cancel).
    void ThenCancel();
    // A modal window the test runs itself, not one to answer.
    void Ignore(QWidget* pWindow) { Ignored.append(pWindow); }

    // The texts of the boxes seen so far: a message box's text, an input
    // dialog's label, else the window title.
    QStringList Seen() const { return SeenTexts; }
    // Their window titles, in the same order.
    QStringList SeenCaptions() const { return SeenTitles; }
    // The boxes seen, for checks on captions and parents (null once gone).
    QList<QPointer<QWidget>> SeenBoxes() const { return SeenWidgets; }
    int Unanswered() const { return static_cast<int>(Answers.size()); }
    // Waits until n boxes have been seen.
    bool WaitForSeen(int n, int iMilliseconds = GiveUpMs(5000));

private slots:
    void Poll();

private:
    QTimer Timer;
    std::deque<Answer> Answers;
    QPointer<QWidget> pLastBox;
    QStringList SeenTexts;
    QStringList SeenTitles;
    QList<QPointer<QWidget>> SeenWidgets;
    QList<QPointer<QWidget>> Ignored;
};

// The texts of the non-modal message boxes with that object name ("warning
// box", "info box") that are open; they are closed.
QStringList TakeMessageBoxes(const QString& rObjectName);

#endif
