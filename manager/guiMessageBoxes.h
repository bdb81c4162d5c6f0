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
// "info box"). Returns at once. A notice with the same text that is still
// open is raised instead; when many are open the new one is only counted
// (ShowNotShownCount).
void ShowWarningBox(const QString& rText);
void ShowInfoBox(const QString& rText);
// One notice, open until closed, that counts the messages of the daemon that
// were dropped instead of shown; a count while it is open adds to it.
void ShowNotShownCount(quint64 uiCount);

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
