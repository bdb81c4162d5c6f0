// Box configuration files: the text of one box element as the box writes
// itself. Files come from users and are read as hostile input: the reader
// bounds what it builds, and the editor copies only the layout of a box the
// policy accepts onto its own drives.

#include "guiConfig.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include "OxBox.h"
#include "OxPolicy.h"
#include "OxXmlProcessor.h"
#include "guiMessageBoxes.h"

void guiConfig::ReadFromFile()
{
    if (pWorkingBox && pWorkingBox->IsModified()
        && !AskYesNo(this, tr("There have been changes since the last download to\n")
                               + tr("the hardware.  Reading a new configuration \n")
                               + tr("may lose these changes.  Do you still want to continue?")))
        return;
    QFileDialog dialog(this, tr("Select a Configuration File"), QStringLiteral("."),
                       tr("Configuration files (*.xml)"));
    dialog.setObjectName(QStringLiteral("Select Configuration File"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QString fileName = dialog.selectedFiles().value(0);
    if (fileName.isEmpty())
        return;
    sFileName = fileName;

    // Only an ordinary file of a box's size is read: a device or a pipe
    // could be read for ever, a huge file would be loaded whole.
    const QFileInfo info(sFileName);
    if (info.exists() && (!info.isFile() || info.size() > MaxConfigFileSize)) {
        ReadFileError(OxXmlProcessor::ErrorParse);
        return;
    }
    OxXmlProcessor reader;
    connect(&reader, &OxXmlProcessor::Error, this, &guiConfig::ReadFileError);
    connect(&reader, &OxXmlProcessor::SentenceReady, this, &guiConfig::ReadFileSuccess);
    bReadingFile = true;
    bFileOutcomeSeen = false;
    reader.ParseFile(sFileName);
    bReadingFile = false;
}

void guiConfig::ReadFileSuccess(OxObject* pObject)
{
    const std::unique_ptr<OxObject> pOwned(pObject);
    if (bReadingFile) {
        if (bFileOutcomeSeen)
            return;
        bFileOutcomeSeen = true;
    }
    if (!pObject || pObject->GetType() != OxBoxType) {
        ShowWarningBox(tr("There was a problem reading the XML configuration file '") + sFileName
                       + QStringLiteral("'."));
        return;
    }
    if (!pWorkingBox)
        return;
    std::unique_ptr<OxBox> pCopy(pWorkingBox->Clone());
    QString message;
    OxPolicy policy;
    if (!policy.CopyBoxConfiguration(static_cast<OxBox*>(pObject), pCopy.get(), message)) {
        ShowWarningBox(message);
        return;
    }
    // The policy's question may have let time pass; the copy is still the
    // one to show.
    if (!pWorkingBox)
        return;
    AdoptWorkingBox(std::move(pCopy));
    ShowInfoBox(tr("The configuration file '") + sFileName + tr("'\nhas been sucessfully read in.\n"));
}

void guiConfig::ReadFileError(int iCode)
{
    if (bReadingFile) {
        if (bFileOutcomeSeen)
            return;
        bFileOutcomeSeen = true;
    }
    if (iCode == OxXmlProcessor::ErrorFileOpen)
        ShowWarningBox(tr("There was a probelm either locating or opening the file '") + sFileName
                       + QStringLiteral("'."));
    else
        ShowWarningBox(tr("There was a problem reading the XML configuration file '") + sFileName
                       + QStringLiteral("'."));
}

void guiConfig::SaveToFile()
{
    if (!pWorkingBox) {
        ShowModalWarning(this, tr("There is no data to write to a file.  Abort."));
        return;
    }
    const QString fileName = AskSaveFileName();
    if (fileName.isEmpty() || !pWorkingBox)
        return;
    WriteConfigFile(fileName);
}

QString guiConfig::AskSaveFileName()
{
    QFileDialog dialog(this, tr("Specify a Configuration File"), QStringLiteral("."),
                       QStringLiteral("Configuration files (*.xml)"));
    dialog.setObjectName(QStringLiteral("Specify Configuration File"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The name may still get ".xml"; the question comes once the name is
    // final, so that the file replaced is the one asked about.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    QString fileName = dialog.selectedFiles().value(0);
    if (fileName.isEmpty())
        return QString();
    if (!fileName.contains(QLatin1Char('.')))
        fileName += QStringLiteral(".xml");
    if (QFileInfo::exists(fileName)
        && !AskYesNo(this, tr("The file '") + fileName + tr("' already exists.\n")
                               + tr("Do you want to replace it?"),
                     QMessageBox::Warning, true))
        return QString();
    return fileName;
}

void guiConfig::WriteConfigFile(const QString& rFileName)
{
    // Written beside the target and moved over it only when complete, so a
    // failed save leaves the old file (or none) and never a partial one.
    QSaveFile file(rFileName);
    if (!file.open(QIODevice::WriteOnly)) {
        ShowModalWarning(this, tr("Unable to open file '") + rFileName
                                   + tr("' to save configuration.  Abort"));
        return;
    }
    QTextStream stream(&file);
    pWorkingBox->WriteXML(stream);
    stream.flush();
    QString reason;
    if (stream.status() != QTextStream::Ok) {
        reason = file.errorString();
        file.cancelWriting();
        file.commit();
    } else if (!file.commit()) {
        reason = file.errorString();
    } else {
        return;
    }
    ShowModalWarning(this, tr("Unable to write the configuration to the file '") + rFileName
                               + tr("':\n") + reason + tr(".  Abort"));
}
