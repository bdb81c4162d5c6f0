#include "ManagerFuzzing.h"

#include "ProductIdentity.h"
#include "ProductIdentityGui.h"
#include "guiPolicyConfirm.h"
#include "guiSystemDisplay.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPalette>
#include <QTimer>

#include <clocale>

namespace ManagerFuzzing {

namespace {

QApplication* pApplication = nullptr;
bool bAnswerYes = false;

// Answers the modal box that is open, as a user who clicks at once would.
void AnswerModalBox()
{
    QWidget* pBox = QApplication::activeModalWidget();
    if (!pBox || !pBox->isVisible())
        return;
    if (auto* pMessage = qobject_cast<QMessageBox*>(pBox)) {
        const QList<QAbstractButton*> buttons = pMessage->buttons();
        QAbstractButton* pButton = bAnswerYes && !buttons.isEmpty() ? buttons.first()
                                                                     : pMessage->escapeButton();
        if (pButton) {
            pButton->click();
            return;
        }
    }
    if (auto* pInput = qobject_cast<QInputDialog*>(pBox); pInput && bAnswerYes) {
        pInput->setTextValue(QStringLiteral("secret"));
        pInput->accept();
        return;
    }
    if (auto* pDialog = qobject_cast<QDialog*>(pBox)) {
        pDialog->reject();
        return;
    }
    pBox->close();
}

} // namespace

void Initialize(int* pArgc, char*** pArgv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own warnings (such as the offscreen platform's) on every run
    // would drown the fuzzer's report.
    qputenv("QT_LOGGING_RULES", "*=false");
    pApplication = new QApplication(*pArgc, *pArgv);
    std::setlocale(LC_NUMERIC, "C");
    InstallGuiSupport();
    InstallPolicyConfirmHandler();
    ApplyOemIdentity();
    // The main window sets the program's palette for the application once
    // per run. Qt keys the drawings its style keeps by palette, and under a
    // palette of the program's own every widget made anew gets a new key, so
    // the thousands of windows a fuzzing run makes would make the process
    // grow for that alone. The fuzzer draws with the toolkit's palette.
    {
        const QPalette toolkitPalette = QApplication::palette();
        guiSystemDisplay first(QString(), nullptr, QString(), 0, 0);
        QApplication::setPalette(toolkitPalette);
    }
    // Modal boxes open inside the window's handlers; this answers them from
    // within their own event loops.
    auto* pAnswerer = new QTimer(pApplication);
    QObject::connect(pAnswerer, &QTimer::timeout, &AnswerModalBox);
    pAnswerer->start(0);
}

Input Read(const uint8_t* pData, size_t size)
{
    Input input;
    input.Flags = pData[0];
    SetAnswerYes(input.Flags & 0x01);
    const qsizetype iSize = static_cast<qsizetype>(size - 1);
    input.Step = (input.Flags >> 3) == 0 ? iSize : qsizetype(input.Flags >> 3) * 13;
    input.Bytes = QByteArray(reinterpret_cast<const char*>(pData + 1), iSize);
    return input;
}

void SetAnswerYes(bool bYes)
{
    bAnswerYes = bYes;
}

void Settle(guiSystemDisplay& rWindow)
{
    for (int pass = 0; pass < 50; ++pass) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (pass >= 3 && rWindow.GetHeldMessageCount() == 0 && !QApplication::activeModalWidget())
            break;
    }
}

} // namespace ManagerFuzzing
