/*
 * Polls every 5 ms for the active modal widget. Each new visible box that is not ignored is
 * recorded: its text, its title and a guarded pointer. It is then handed to the oldest queued
 * answer, or cancelled when none is queued. The answer builders wrap Then with checks that fail
 * the current test when the box is of the wrong kind.
 */
#include "ModalBoxDriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QTest>

namespace {

QString BoxText(QWidget* pBox)
{
    if (auto* pMessage = qobject_cast<QMessageBox*>(pBox))
        return pMessage->text();
    if (auto* pInput = qobject_cast<QInputDialog*>(pBox))
        return pInput->labelText();
    return pBox->windowTitle();
}

void Cancel(QWidget* pBox)
{
    // A message box's escape button is clicked, so the program gets the same result as pressing
    // Escape; a box without one, or any other dialog, is rejected, and a plain widget is closed.
    if (auto* pMessage = qobject_cast<QMessageBox*>(pBox)) {
        if (QAbstractButton* pEscape = pMessage->escapeButton()) {
            pEscape->click();
            return;
        }
    }
    if (auto* pDialog = qobject_cast<QDialog*>(pBox)) {
        pDialog->reject();
        return;
    }
    pBox->close();
}

} // namespace

ModalBoxDriver::ModalBoxDriver()
{
    connect(&Timer, &QTimer::timeout, this, &ModalBoxDriver::Poll);
    // The timer is a member, so polling lasts as long as the driver does.
    Timer.start(5);
}

ModalBoxDriver::~ModalBoxDriver() = default;

void ModalBoxDriver::Then(Answer answer)
{
    Answers.push_back(std::move(answer));
}

void ModalBoxDriver::ThenClick(const QString& rText)
{
    Then([rText](QWidget* pBox) {
        auto* pMessage = qobject_cast<QMessageBox*>(pBox);
        QVERIFY2(pMessage, "a message box was expected");
        for (QAbstractButton* pButton : pMessage->buttons()) {
            // Mnemonic ampersands are stripped, so a button shown as "&Yes" matches "Yes".
            if (pButton->text().remove(QLatin1Char('&')) == rText) {
                pButton->click();
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no button ") + rText));
    });
}

void ModalBoxDriver::ThenType(const QString& rText)
{
    Then([rText](QWidget* pBox) {
        auto* pInput = qobject_cast<QInputDialog*>(pBox);
        QVERIFY2(pInput, "an input dialog was expected");
        pInput->setTextValue(rText);
        pInput->accept();
    });
}

void ModalBoxDriver::ThenCancel()
{
    Then([](QWidget* pBox) { Cancel(pBox); });
}

bool ModalBoxDriver::WaitForSeen(int n, int iMilliseconds)
{
    return QTest::qWaitFor([this, n]() { return SeenTexts.size() >= n; }, iMilliseconds);
}

void ModalBoxDriver::Poll()
{
    QWidget* pBox = QApplication::activeModalWidget();
    // A box still open on a later tick equals pLastBox and is skipped, so each box is recorded and
    // answered only once.
    if (!pBox || pBox == pLastBox || !pBox->isVisible() || Ignored.contains(pBox))
        return;
    pLastBox = pBox;
    SeenTexts.append(BoxText(pBox));
    SeenTitles.append(pBox->windowTitle());
    SeenWidgets.append(pBox);
    if (Answers.empty()) {
        Cancel(pBox);
        return;
    }
    // Answers are used first in, first out, one per box seen.
    Answer answer = std::move(Answers.front());
    Answers.pop_front();
    answer(pBox);
    // An answer that failed its checks must not leave the box open.
    if (QTest::currentTestFailed() && pBox->isVisible())
        Cancel(pBox);
}

QStringList TakeMessageBoxes(const QString& rObjectName)
{
    QStringList texts;
    // Only visible top-level message boxes with a matching object name are taken, in the order
    // topLevelWidgets lists them; each is closed once its text is kept.
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        auto* pBox = qobject_cast<QMessageBox*>(pWidget);
        if (!pBox || pBox->objectName() != rObjectName || !pBox->isVisible())
            continue;
        texts.append(pBox->text());
        pBox->close();
    }
    return texts;
}
