#ifndef GUIMESSAGEBOXES_H
#define GUIMESSAGEBOXES_H

#include <QMessageBox>
#include <QString>

class QWidget;

// The message boxes every window of the manager uses. Each carries the
// product name, passed through the translation function, as caption.

// The caption of every box and question.
QString ProductCaption();

// A warning or information box that does not block the program: no parent,
// one OK button, destroyed when it is closed (object names "warning box" and
// "info box"). Returns at once.
void ShowWarningBox(const QString& rText);
void ShowInfoBox(const QString& rText);

// Modal boxes with one OK button.
void ShowModalWarning(QWidget* pParent, const QString& rText);
void ShowModalInfo(QWidget* pParent, const QString& rText);

// A modal question with "Yes" first and "No" second; true for Yes. Escape
// answers No. With bDefaultNo the No button is the default one.
bool AskYesNo(QWidget* pParent, const QString& rText,
              QMessageBox::Icon eIcon = QMessageBox::Information, bool bDefaultNo = false);
// The same with a caption of the caller's.
bool AskYesNoCaption(QWidget* pParent, const QString& rCaption, const QString& rText,
                     QMessageBox::Icon eIcon, bool bDefaultNo);

#endif
