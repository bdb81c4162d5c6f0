/*
 * Routes the volume policy's confirmation questions to a Yes/No question box that has no parent
 * window.
 */
#include "guiPolicyConfirm.h"

#include "OxConfirmHook.h"
#include "guiMessageBoxes.h"

void InstallPolicyConfirmHandler()
{
    OxConfirmHook::SetHandler([](const QString& rCaption, const QString& rText) {
        return AskYesNoCaption(nullptr, rCaption, rText, QMessageBox::Question, true);
    });
}
