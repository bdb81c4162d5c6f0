#ifndef CONFIGFIXTURE_H
#define CONFIGFIXTURE_H

// The box configuration window as a user reaches it: a scripted daemon, the
// main window connected to it, and the status page of a box with its
// configuration window. Boxes are built from drive capacities in units of
// 2^20 sectors. Header only, for the manager's configuration tests.

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>
#include <vector>

#include "GiveUp.h"
#include "ManagerFixture.h"
#include "OxBox.h"
#include "OxConfigCmd.h"
#include "OxObjectFactory.h"
#include "OxPhysDrive.h"
#include "OxPolicy.h"
#include "OxSystem.h"
#include "PolicyBoxFixture.h"
#include "guiBoxConfigWindow.h"
#include "guiConfig.h"
#include "guiDriveDisplay.h"
#include "guiStatusConfig.h"

namespace ConfigFixture {

using ManagerFixture::ArtefactPath;

// Clears every Modified flag, as a box read from the hardware has them.
inline void MarkInstalled(OxBox* pBox)
{
    pBox->SetModified(true);
    pBox->SetModified(false);
}

// A box as the daemon reports it: serial "BOX-<id>", drives "SN-<id>-<slot>"
// of the given capacities (an unplugged drive reports none), nothing
// modified.
inline std::unique_ptr<OxBox> DaemonBox(const QList<quint64>& units,
                                        const QList<bool>& plugged = {}, int boxId = 0)
{
    auto pBox = PolicyBoxFixture::MakeBox(units, plugged, boxId);
    for (quint32 i = 0; i < pBox->GetNumDrives(); ++i) {
        OxPhysDrive* pDrive = pBox->GetDriveAt(i);
        if (!pDrive->IsPluggedIn()) {
            pDrive->SetCapacity(0);
            pDrive->SetActualCapacity(0);
        }
    }
    MarkInstalled(pBox.get());
    return pBox;
}

// Lays the box out as it would stand on the hardware.
inline void LayOut(OxBox* pBox, OxPolicy::VolumeType type)
{
    OxPolicy policy;
    QString message;
    QVERIFY2(policy.CreateConfiguration(pBox, type, message), qPrintable(message));
    MarkInstalled(pBox);
}

class Session
{
public:
    // Connects a main window to a new scripted daemon, which answers with
    // the boxes; opens the configuration window of the first.
    bool Start(std::unique_ptr<OxBox> pBox)
    {
        std::vector<std::unique_ptr<OxBox>> boxes;
        boxes.push_back(std::move(pBox));
        return Start(std::move(boxes));
    }

    bool Start(std::vector<std::unique_ptr<OxBox>> boxes)
    {
        if (!Server.Listen())
            return false;
        pDisplay = std::make_unique<TestSystemDisplay>(QStringLiteral("127.0.0.1"), Server.Port());
        if (!Server.WaitForCount(OxConfigCmdType, 1) || boxes.empty())
            return false;
        Serial = boxes.front()->GetSerialNumber();
        return Send(std::move(boxes)) && Open();
    }

    // Sends the boxes (an answer or a push) and waits until the main window
    // installed them.
    bool Send(std::unique_ptr<OxBox> pBox)
    {
        std::vector<std::unique_ptr<OxBox>> boxes;
        boxes.push_back(std::move(pBox));
        return Send(std::move(boxes));
    }

    bool Send(std::vector<std::unique_ptr<OxBox>> boxes)
    {
        std::unique_ptr<OxSystem> pSystem(OxObjectFactory::GetFactory()->CreateSystem(nullptr));
        for (auto& rBox : boxes)
            pSystem->AddBox(rBox.release());
        ReplyOf<OxConfigCmd> reply(OxCommand::ExecSuccess,
                                   QStringLiteral("Retrieved configuration."));
        reply.SetObject(pSystem.release(), true);
        const OxSystem* pBefore = pDisplay->GetInstalledConfig();
        Server.Send(reply);
        return QTest::qWaitFor([&]() {
            return pDisplay->GetInstalledConfig() && pDisplay->GetInstalledConfig() != pBefore
                   && Page();
        }, GiveUpMs(5000));
    }

    bool Open()
    {
        Page()->OpenConfigWindow();
        return Window() != nullptr;
    }

    guiStatusConfig* Page() const { return pDisplay->FindStatusPage(Serial); }
    guiBoxConfigWindow* Window() const { return Page() ? Page()->GetConfigWindow() : nullptr; }
    guiConfig* Editor() const { return Window()->GetConfig(); }
    OxBox* Working() const { return Editor()->GetBox(); }
    guiDriveDisplay* Column(quint32 slot) const { return Editor()->GetDriveColumn(slot); }

    QRadioButton* Policy(const char* pName) const
    {
        return Window()->findChild<QRadioButton*>(QString::fromLatin1(pName));
    }

    // The rows of the volume list, as "Volume 0/SAFE/250".
    QStringList Rows() const
    {
        QStringList rows;
        QTreeWidget* pList = Editor()->GetVolumeList();
        for (int i = 0; i < pList->topLevelItemCount(); ++i) {
            QTreeWidgetItem* pRow = pList->topLevelItem(i);
            rows.append(pRow->text(0) + QLatin1Char('/') + pRow->text(1) + QLatin1Char('/')
                        + pRow->text(2));
        }
        return rows;
    }

    void Select(int row) const
    {
        QTreeWidget* pList = Editor()->GetVolumeList();
        pList->clearSelection();
        pList->topLevelItem(row)->setSelected(true);
    }

    void ToAdvanced() const
    {
        if (!Editor()->IsAdvancedMode())
            Editor()->GetModeButton()->click();
    }

    void Use(quint32 slot, bool bUsed) const { Column(slot)->GetUseButton()->setChecked(bUsed); }

    ScriptedServer Server;
    std::unique_ptr<TestSystemDisplay> pDisplay;
    QString Serial;
};

} // namespace ConfigFixture

#endif
