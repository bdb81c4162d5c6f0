// The demo's stand-in for a person at the manager: it gives one box a SAFE
// volume (a mirror with a hot spare) through the daemon, the way the manager
// does it over its connection, and sets the rebuild policy to rebuild at
// once, so that a pulled drive of the mirror is rebuilt onto the spare.
//   quenvar-demo-safe <host> <port> <password> <box serial>
// Exit status 0 once the daemon reports the box with its new volume.

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <memory>

#include "OxBox.h"
#include "OxClientConnex.h"
#include "OxConfigCmd.h"
#include "OxLogicalVolume.h"
#include "OxNotifyPolicyCmd.h"
#include "OxPasswordInfoCmd.h"
#include "OxPhysDrive.h"
#include "OxPolicy.h"
#include "OxSystem.h"

namespace {

// A configuration install waits for the chips to restart before the daemon
// reads the boxes again.
constexpr int kTimeLimitMs = 120000;
// Sizes are shown as the rest of the system shows them: 2^21 sectors a GB.
constexpr double kSectorsPerGB = 2097152.0;

class DemoSafeVolume : public QObject
{
public:
    DemoSafeVolume(const QString& rPassword, const QString& rSerial) : Password(rPassword), Serial(rSerial)
    {
        connect(&Connex, &OxClientConnex::ConnectionEstablished, this, &DemoSafeVolume::Connected);
        connect(&Connex, &OxClientConnex::SentenceReady, this, &DemoSafeVolume::Received);
        connect(&Connex, &OxClientConnex::Error, this,
                [this](int iCode) { Fail(QStringLiteral("connection error %1").arg(iCode)); });
        connect(&Connex, &OxClientConnex::ConnectionClosed, this,
                [this](bool) { Fail(QStringLiteral("the daemon closed the connection")); });
    }

    void Start(const QString& rHost, quint16 uiPort)
    {
        QTimer::singleShot(kTimeLimitMs, this, [this] { Fail(QStringLiteral("no answer in time")); });
        Connex.ConnectToHost(rHost, uiPort);
    }

private:
    enum class Step { Connecting, Password, Policy, Reading, Installing, Waiting };

    void Connected()
    {
        eStep = Step::Password;
        OxPasswordInfoCmd check;
        check.SetPassword(Password);
        check.SendTo(&Connex);
    }

    void Received(OxObject* pReceived)
    {
        std::unique_ptr<OxObject> pObject(pReceived);
        auto* pCommand = dynamic_cast<OxCommand*>(pObject.get());
        if (!pCommand)
            return;
        if (eStep == Step::Password && dynamic_cast<OxPasswordInfoCmd*>(pCommand)) {
            if (pCommand->GetResult() != OxCommand::ExecSuccess)
                return Fail(QStringLiteral("the daemon refused the password"));
            eStep = Step::Policy;
            OxNotifyPolicyCmd policy;
            policy.SetInstall(true);
            policy.SetRebuildPolicy(OxCommand::ImmediateRebuild);
            policy.SendTo(&Connex);
            return;
        }
        if (eStep == Step::Policy && dynamic_cast<OxNotifyPolicyCmd*>(pCommand)) {
            if (pCommand->GetResult() != OxCommand::ExecSuccess)
                return Fail(QStringLiteral("the rebuild policy was not stored"));
            Say(QStringLiteral("rebuild policy: Automatic Rebuild, Immediate Rebuild"));
            eStep = Step::Reading;
            OxConfigCmd read;
            read.SendTo(&Connex);
            return;
        }
        if (!dynamic_cast<OxConfigCmd*>(pCommand))
            return;
        auto* pSystem = dynamic_cast<OxSystem*>(pCommand->GetObject());
        OxBox* pBox = pSystem ? pSystem->FindBox(Serial) : nullptr;
        if (eStep == Step::Reading && pSystem)
            return pBox ? Install(*pBox) : Fail(QStringLiteral("the daemon has no box %1").arg(Serial));
        if (eStep == Step::Installing && !pSystem) {
            // The answer to the install; the boxes come again once read.
            if (pCommand->GetResult() != OxCommand::ExecSuccess)
                return Fail(QStringLiteral("the daemon did not install the configuration: %1")
                                .arg(pCommand->GetExecInfo()));
            eStep = Step::Waiting;
            return;
        }
        if (eStep == Step::Waiting && pBox && pBox->GetNumVolumes() > 0)
            Done(*pBox);
    }

    void Install(const OxBox& rBox)
    {
        std::unique_ptr<OxBox> pEdited(rBox.Clone());
        OxPolicy policy;
        QString message;
        if (!policy.CreateConfiguration(pEdited.get(), OxPolicy::VolumeSafe, message))
            return Fail(QStringLiteral("no SAFE layout for box %1: %2").arg(Serial, message));
        eStep = Step::Installing;
        OxConfigCmd install;
        install.SetObject(pEdited.release(), true);
        install.SendTo(&Connex);
        Say(QStringLiteral("box %1: SAFE layout sent to the daemon").arg(Serial));
    }

    void Done(const OxBox& rBox)
    {
        for (quint32 i = 0; i < rBox.GetNumVolumes(); ++i) {
            OxLogicalVolume* pVolume = rBox.GetVolumeAt(i);
            OxPhysDrive* pSpare = pVolume->GetHotSpareDrive();
            Say(QStringLiteral("box %1: volume %2, %3 GB, hot spare %4")
                    .arg(Serial)
                    .arg(pVolume->GetID())
                    .arg(QString::number(double(pVolume->GetCapacity()) / kSectorsPerGB, 'f', 1))
                    .arg(pSpare ? QStringLiteral("in slot %1").arg(pSpare->GetID()) : QStringLiteral("none")));
        }
        Finish(0);
    }

    void Fail(const QString& rWhy)
    {
        QTextStream(stderr) << "quenvar-demo-safe: " << rWhy << "\n";
        Finish(1);
    }

    void Say(const QString& rText) { QTextStream(stdout) << rText << "\n"; }

    void Finish(int iStatus)
    {
        if (bFinished)
            return;
        bFinished = true;
        QCoreApplication::exit(iStatus);
    }

    OxClientConnex Connex;
    QString Password;
    QString Serial;
    Step eStep = Step::Connecting;
    bool bFinished = false;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    bool bPortOk = false;
    const uint port = arguments.value(2).toUInt(&bPortOk);
    if (arguments.size() != 5 || !bPortOk || port > 65535) {
        QTextStream(stderr) << "usage: quenvar-demo-safe <host> <port> <password> <box serial>\n";
        return 2;
    }
    DemoSafeVolume demo(arguments[3], arguments[4]);
    demo.Start(arguments[1], quint16(port));
    return app.exec();
}
