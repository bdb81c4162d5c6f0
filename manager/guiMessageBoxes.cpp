#include "guiMessageBoxes.h"

#include <QCoreApplication>
#include <QPushButton>

#include "ProductIdentity.h"

namespace {

void ShowNonModalBox(QMessageBox::Icon eIcon, const char* pObjectName, const QString& rText)
{
    auto* pBox = new QMessageBox(eIcon, ProductCaption(), rText, QMessageBox::Ok);
    // Texts may come from the daemon; they are never read as markup.
    pBox->setTextFormat(Qt::PlainText);
    pBox->setObjectName(QString::fromLatin1(pObjectName));
    pBox->setModal(false);
    pBox->setWindowModality(Qt::NonModal);
    // The box owns itself from here on.
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->show();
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
