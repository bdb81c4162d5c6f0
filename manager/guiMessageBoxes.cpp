#include "guiMessageBoxes.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>

#include "ProductIdentity.h"

namespace {

// Notices that do not block stay open until the user closes them; a daemon
// that sends without end could open them without end. So at most this many
// are open at once, a notice already open is not opened twice, and the
// others are counted in one notice of their own.
constexpr int MaxOpenNotices = 8;

// The open notice that counts what was not shown, and its count.
QPointer<QMessageBox> pNotShownBox;
quint64 uiNotShown = 0;

bool IsNotice(const QWidget* pWidget)
{
    return pWidget != pNotShownBox && pWidget->isVisible()
           && (pWidget->objectName() == QLatin1String("warning box")
               || pWidget->objectName() == QLatin1String("info box"));
}

QMessageBox* NewNonModalBox(QMessageBox::Icon eIcon, const char* pObjectName, const QString& rText)
{
    auto* pBox = new QMessageBox(eIcon, ProductCaption(), rText, QMessageBox::Ok);
    // Texts may come from the daemon; they are never read as markup.
    pBox->setTextFormat(Qt::PlainText);
    pBox->setObjectName(QString::fromLatin1(pObjectName));
    pBox->setModal(false);
    pBox->setWindowModality(Qt::NonModal);
    // The box owns itself from here on.
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    return pBox;
}

void ShowNonModalBox(QMessageBox::Icon eIcon, const char* pObjectName, const QString& rText)
{
    int open = 0;
    for (QWidget* pWidget : QApplication::topLevelWidgets()) {
        if (!IsNotice(pWidget))
            continue;
        auto* pOpen = qobject_cast<QMessageBox*>(pWidget);
        if (pOpen && pOpen->objectName() == QLatin1String(pObjectName) && pOpen->text() == rText) {
            pOpen->raise();
            return;
        }
        ++open;
    }
    if (open >= MaxOpenNotices) {
        ShowNotShownCount(1);
        return;
    }
    NewNonModalBox(eIcon, pObjectName, rText)->show();
}

QString NotShownText(quint64 uiCount)
{
    return QCoreApplication::translate("QObject", "%1 more messages from the daemon were not shown.")
        .arg(uiCount);
}

void ShowModalBox(QWidget* pParent, QMessageBox::Icon eIcon, const QString& rText)
{
    QMessageBox box(eIcon, ProductCaption(), rText, QMessageBox::Ok, pParent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

QString ProductCaption()
{
    return QCoreApplication::translate("QObject", GetProductName().toUtf8().constData());
}

void ShowWarningBox(const QString& rText)
{
    ShowNonModalBox(QMessageBox::Warning, "warning box", rText);
}

void ShowInfoBox(const QString& rText)
{
    ShowNonModalBox(QMessageBox::Information, "info box", rText);
}

void ShowNotShownCount(quint64 uiCount)
{
    if (uiCount == 0)
        return;
    if (!pNotShownBox) {
        uiNotShown = 0;
        pNotShownBox = NewNonModalBox(QMessageBox::Information, "info box", QString());
    }
    uiNotShown += uiCount;
    pNotShownBox->setText(NotShownText(uiNotShown));
    pNotShownBox->show();
}

void ShowModalWarning(QWidget* pParent, const QString& rText)
{
    ShowModalBox(pParent, QMessageBox::Warning, rText);
}

void ShowModalInfo(QWidget* pParent, const QString& rText)
{
    ShowModalBox(pParent, QMessageBox::Information, rText);
}

bool AskYesNo(QWidget* pParent, const QString& rText, QMessageBox::Icon eIcon, bool bDefaultNo)
{
    return AskYesNoCaption(pParent, ProductCaption(), rText, eIcon, bDefaultNo);
}

bool AskYesNoCaption(QWidget* pParent, const QString& rCaption, const QString& rText,
                     QMessageBox::Icon eIcon, bool bDefaultNo)
{
    QMessageBox box(eIcon, rCaption, rText, QMessageBox::NoButton, pParent);
    box.setTextFormat(Qt::PlainText);
    QPushButton* pYes = box.addButton(QCoreApplication::translate("QObject", "Yes"),
                                      QMessageBox::YesRole);
    QPushButton* pNo = box.addButton(QCoreApplication::translate("QObject", "No"),
                                     QMessageBox::NoRole);
    box.setDefaultButton(bDefaultNo ? pNo : pYes);
    box.setEscapeButton(pNo);
    box.exec();
    return box.clickedButton() == pYes;
}
