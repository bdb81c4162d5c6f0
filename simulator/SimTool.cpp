/*
 * Carries out the commands of the box simulator tool. Run answers help and version itself and
 * passes everything else to Dispatch, which picks a handler by the first argument. The handlers
 * check their arguments and change a box file through SimToolArgs::Change, except Create, which
 * builds a new state and saves it with the folder's pool. Bad arguments are thrown as UsageError
 * and a box or pool that cannot be read or written as a QString; Run turns these into exit status
 * 2 and 1.
 */
#include "SimTool.h"

#include <QDateTime>
#include <QFileInfo>

#include "SimBoxFile.h"
#include "SimPool.h"
#include "SimToolArgs.h"

using UsageError = SimToolArgs::UsageError;
using Options = SimToolArgs::Options;

// Builds a new box state from the options and writes it as a new file; nothing is written until
// every option has been checked and the pool has been opened.
int SimTool::Create(const QStringList& a, QTextStream& out)
{
    SimToolArgs::Need(a, 2, "create");
    const QString path = a[1];
    const Options o(a, 2,
                    {QStringLiteral("drives"), QStringLiteral("serial"), QStringLiteral("drive-serials"),
                     QStringLiteral("models"), QStringLiteral("lba28"), QStringLiteral("firmware0"),
                     QStringLiteral("firmware1"), QStringLiteral("revision"), QStringLiteral("location")},
                    {QStringLiteral("force")});
    // An existing file is overwritten only with --force, and this check comes before anything else
    // is built.
    if (QFileInfo::exists(path) && !o.Has(QStringLiteral("force")))
        throw UsageError{QStringLiteral("%1 exists already (use --force to replace it)").arg(path)};
    SimBoxState st;
    const QString serial = o.Has(QStringLiteral("serial")) ? o.Value(QStringLiteral("serial"))
                                                           : SimToolArgs::DefaultSerialFor(path);
    // The serial must have at most 8 characters, hold no NUL and come back unchanged from Latin-1;
    // with no --serial the default is made from the path.
    if (serial.size() > 8 || serial.toLatin1().contains('\0') || QString::fromLatin1(serial.toLatin1()) != serial)
        throw UsageError{QStringLiteral("box serial '%1': at most 8 Latin-1 characters").arg(serial)};
    st.SetSerialNumber(serial);

    // With no --drives, all five slots get 250G drives; more sizes than slots is refused.
    const QStringList sizes = o.Value(QStringLiteral("drives"), QStringLiteral("250G,250G,250G,250G,250G")).split(QLatin1Char(','));
    if (sizes.size() > Sim::kSlots)
        throw UsageError{QStringLiteral("--drives: at most 5 slots")};
    const QStringList serials = o.Has(QStringLiteral("drive-serials")) ? o.Value(QStringLiteral("drive-serials")).split(QLatin1Char(',')) : QStringList();
    const QStringList models = o.Has(QStringLiteral("models")) ? o.Value(QStringLiteral("models")).split(QLatin1Char(',')) : QStringList();
    QList<int> lba28;
    if (o.Has(QStringLiteral("lba28")))
        for (const QString& s : o.Value(QStringLiteral("lba28")).split(QLatin1Char(',')))
            lba28.append(SimToolArgs::ParseSlot(s));
    for (int n = 0; n < sizes.size(); ++n) {
        const QString s = sizes[n].trimmed();
        // A '-' or an empty size leaves the slot empty, as in 250G,,-,500G.
        if (s == QLatin1String("-") || s.isEmpty())
            continue;
        const quint64 capacity = SimToolArgs::ParseSize(s);
        // A slot without its own serial gets one from the box serial and slot number: box AB, slot
        // 2 gives QDAB-2. A list shorter than the drives falls back the same way for the rest.
        const QString driveSerial = n < serials.size() && !serials[n].isEmpty()
            ? serials[n] : QStringLiteral("QD%1-%2").arg(serial).arg(n);
        const QString model = n < models.size() && !models[n].isEmpty() ? models[n] : SimToolArgs::DefaultModel(capacity);
        // The last argument is false only for the slots named by --lba28.
        st.aDrives[n] = SimToolArgs::MakeDrive(capacity, driveSerial, model, !lba28.contains(n));
    }
    // Each firmware image is filled from its major version XORed with a fixed constant of its own,
    // then stamped with that version; --firmware0 defaults to 1.20 and --firmware1 to 1.10.
    quint16 major = 1, minor = 0x20;
    SimToolArgs::ParseVersion(o.Value(QStringLiteral("firmware0"), QStringLiteral("1.20")), major, minor);
    st.FillFirmware(0, 0x5151 ^ major);
    st.SetFirmwareVersion(0, major, minor);
    SimToolArgs::ParseVersion(o.Value(QStringLiteral("firmware1"), QStringLiteral("1.10")), major, minor);
    st.FillFirmware(1, 0xA5A5 ^ major);
    st.SetFirmwareVersion(1, major, minor);
    // The revision must parse as a number from 0 to 255; without the option the state keeps its
    // own.
    if (o.Has(QStringLiteral("revision"))) {
        bool ok = false;
        const uint rev = o.Value(QStringLiteral("revision")).toUInt(&ok);
        if (!ok || rev > 255)
            throw UsageError{QStringLiteral("bad revision code (0 to 255)")};
        st.uiRevision = quint8(rev);
    }
    // The location picks one of three command offsets, and any other word is a usage error.
    const QString location = o.Value(QStringLiteral("location"), QStringLiteral("normal"));
    if (location == QLatin1String("normal"))
        st.iCommandOffset = Sim::kNormalOffset;
    else if (location == QLatin1String("high"))
        st.iCommandOffset = Sim::kHighOffset;
    else if (location == QLatin1String("highest"))
        st.iCommandOffset = Sim::kHighestOffset;
    else
        throw UsageError{QStringLiteral("bad location '%1' (normal, high or highest)").arg(location)};

    // Each drive is numbered in the folder's pool, so that it can be told
    // apart wherever it goes.
    SimPool pool(SimPool::FolderOf(path));
    // A pool that cannot be locked or read fails the command with exit status 1.
    if (!pool.IsOpen())
        throw pool.Error();
    // Only present drives take a number; empty slots keep theirs.
    for (SimDrive& rDrive : st.aDrives)
        if (rDrive.bPresent)
            rDrive.uiId = pool.NewDriveId();
    QString error;
    // The pool is saved first, so a box file never names drive numbers the pool has not counted
    // past.
    if (!pool.Save())
        throw pool.Error();
    if (!SimBoxFile::Save(path, st, error))
        throw error;
    out << "created " << path << " (serial '" << serial << "')\n";
    return 0;
}

// Handles temperature and fans; any command routed here other than temperature is taken as fans.
int SimTool::Environment(const QStringList& a, QTextStream& out)
{
    const QString cmd = a[0];
    const QString path = a[1];
    if (cmd == QLatin1String("temperature")) {
        SimToolArgs::Need(a, 3, "temperature");
        bool ok = false;
        const int degrees = a[2].toInt(&ok);
        if (!ok)
            throw UsageError{QStringLiteral("bad temperature '%1'").arg(a[2])};
        // The degrees go to the raw reading and back, so the printed line shows the value the box
        // holds.
        const qint8 raw = SimToolArgs::TemperatureToRaw(degrees);
        SimToolArgs::Change(path, [&](SimBoxState& st) { st.iTemperatureRaw = raw; });
        out << "temperature " << SimToolArgs::RawToDegrees(raw) << " C (raw " << raw << ")\n";
        return 0;
    }
    SimToolArgs::Need(a, 4, "fans");
    const quint8 system = SimToolArgs::ParseFan(a[2], 120, 240);
    const quint8 supply = SimToolArgs::ParseFan(a[3], 100, 200);
    SimToolArgs::Change(path, [&](SimBoxState& st) {
        st.uiSystemFan = system;
        st.uiSupplyFan = supply;
    });
    out << "fans: system " << system << ", power supply " << supply << "\n";
    return 0;
}

// Moves or ends the box's running copy, or sets the rate at which copies run.
int SimTool::CopyCommand(const QStringList& a, QTextStream& out)
{
    SimToolArgs::Need(a, 3, "copy");
    const QString path = a[1];
    const QString what = a[2];
    // One clock reading serves every step, so settling, the remaining count and the end all agree
    // on the time.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    quint64 number = 0;
    // Only rate and remaining take a number, so only they need a fourth argument.
    if (what == QLatin1String("rate") || what == QLatin1String("remaining")) {
        SimToolArgs::Need(a, 4, "copy");
        bool ok = false;
        number = a[3].toULongLong(&ok);
        if (!ok)
            throw UsageError{QStringLiteral("bad number '%1'").arg(a[3])};
    }
    SimToolArgs::Change(path, [&](SimBoxState& st) {
        // The copy is brought up to the present before anything reads or changes it.
        st.SettleCopy(now);
        SimCopy& c = st.Copy;
        if (what == QLatin1String("rate")) {
            // The remaining count is fixed at now and the start moved to now, so the new rate
            // counts only from this moment; the rate may be changed while no copy runs.
            c.uiRemaining = st.CopyRemaining(now);
            c.iStartedMs = now;
            st.uiCopyRate = number;
            return;
        }
        // Every other action needs a running copy, so with none running, even an unknown action is
        // reported as this.
        if (c.uiStatus != Sim::kCopyRunning)
            throw UsageError{QStringLiteral("no copy is running (%1)").arg(SimToolArgs::CopyStatusText(c.uiStatus))};
        c.uiRemaining = st.CopyRemaining(now);
        c.iStartedMs = now;
        if (what == QLatin1String("remaining")) {
            // The new remaining count is held to the copy's request: asking 5000 of a 1000-sector
            // copy leaves 1000.
            c.uiRemaining = qMin(number, c.uiRequested);
        } else if (what == QLatin1String("finish")) {
            // Each of these ends the copy with the chip's code for that outcome, at the same
            // moment as the settle above.
            st.EndCopy(Sim::kCopyDone, now);
        } else if (what == QLatin1String("stop")) {
            st.EndCopy(Sim::kCopyStopped, now);
        } else if (what == QLatin1String("fail-source")) {
            st.EndCopy(Sim::kCopySourceError, now);
        } else if (what == QLatin1String("fail-destination")) {
            st.EndCopy(Sim::kCopyDestinationError, now);
        } else if (what == QLatin1String("drive-gone")) {
            st.EndCopy(Sim::kCopyDriveGone, now);
        } else if (what == QLatin1String("eeprom-error")) {
            st.EndCopy(Sim::kCopyEepromError, now);
        } else {
            throw UsageError{QStringLiteral("copy: unknown action '%1'").arg(what)};
        }
    });
    out << "copy " << what << "\n";
    return 0;
}

// Sets the next injected faults of a box; counts and on/off switches are parsed per kind.
int SimTool::FaultCommand(const QStringList& a, QTextStream& out)
{
    SimToolArgs::Need(a, 3, "fault");
    const QString what = a[2];
    // Only clear goes without a value; every other kind needs a fourth argument.
    if (what != QLatin1String("clear"))
        SimToolArgs::Need(a, 4, "fault");
    SimToolArgs::Change(a[1], [&](SimBoxState& st) {
        SimFaults& f = st.Faults;
        if (what == QLatin1String("clear"))
            f = SimFaults();
        else if (what == QLatin1String("open-fail"))
            f.uiOpenFailures = SimToolArgs::ParseCount(a[3]);
        else if (what == QLatin1String("io-error"))
            f.uiIoErrorCountdown = SimToolArgs::ParseCount(a[3]);
        else if (what == QLatin1String("kill-host"))
            f.uiKillHostCountdown = SimToolArgs::ParseCount(a[3]);
        else if (what == QLatin1String("short-read"))
            f.uiShortReads = SimToolArgs::ParseCount(a[3]);
        else if (what == QLatin1String("zero-read"))
            f.uiZeroReads = SimToolArgs::ParseCount(a[3]);
        else if (what == QLatin1String("stale-reply"))
            f.uiStaleReplies = SimToolArgs::ParseCount(a[3]);
        else if (what == QLatin1String("ignore-cancel"))
            f.bIgnoreCancel = SimToolArgs::ParseOnOff(a[3]);
        else if (what == QLatin1String("bad-environment"))
            f.bBadEnvironment = SimToolArgs::ParseOnOff(a[3]);
        else
            throw UsageError{QStringLiteral("fault: unknown kind '%1'").arg(what)};
    });
    // The value is echoed whenever one was given, even after clear.
    out << "fault " << what << (a.size() > 3 ? QStringLiteral(" ") + a[3] : QString()) << "\n";
    return 0;
}

int SimTool::Dispatch(const QStringList& a, QTextStream& out)
{
    const QString cmd = a[0];
    // No command begins with a dash: a mistyped option is named as one
    // rather than taken for a command short of its arguments.
    if (cmd.startsWith(QLatin1Char('-')))
        throw UsageError{QStringLiteral("unknown option '%1'").arg(cmd)};
    // Create comes before the two-argument check because it checks its own arguments.
    if (cmd == QLatin1String("create"))
        return Create(a, out);
    // Every other command needs at least a box argument.
    SimToolArgs::Need(a, 2, qPrintable(cmd));
    if (cmd == QLatin1String("show"))
        return ShowBox(a, out);
    if (cmd == QLatin1String("pool"))
        return ShowPool(a, out);
    // Plug and replace share a handler, as do unplug, fail and repair; the handler is given the
    // whole list, command included.
    if (cmd == QLatin1String("plug") || cmd == QLatin1String("replace"))
        return PutDrive(a, out);
    if (cmd == QLatin1String("unplug") || cmd == QLatin1String("fail") || cmd == QLatin1String("repair"))
        return PullDrive(a, out);
    if (cmd == QLatin1String("swap"))
        return SwapDrives(a, out);
    if (cmd == QLatin1String("write"))
        return Write(a, out);
    if (cmd == QLatin1String("temperature") || cmd == QLatin1String("fans"))
        return Environment(a, out);
    if (cmd == QLatin1String("copy"))
        return CopyCommand(a, out);
    if (cmd == QLatin1String("fault"))
        return FaultCommand(a, out);
    // Anything unmatched is a usage error, exit status 2.
    throw UsageError{QStringLiteral("unknown command '%1'").arg(cmd)};
}

QString SimTool::Usage()
{
    // The exit statuses listed at the end match what Run returns for a finished command, for a
    // QString error and for a UsageError.
    return QStringLiteral(
        "Usage: quenvar-boxsim COMMAND BOX [ARGUMENTS]\n"
        "       quenvar-boxsim -h | -help | --help | -v | -version | --version\n"
        "\n"
        "Creates and changes simulated Quenvar boxes. A box is one file; a host\n"
        "reaches it as a raw disk when a device path leads to it, for example\n"
        "  export QUENVAR_DEVICE_DIR=/tmp/disks\n"
        "  quenvar-boxsim create /tmp/disks/PhysicalDrive0 --drives 250G,250G,-,500G,500G\n"
        "  ln -s PhysicalDrive0 /tmp/disks/PhysicalDrive1   # the same box through a second volume\n"
        "The tool may change a box while a program uses it; the change is seen at\n"
        "that program's next exchange with the chip.\n"
        "\n"
        "Sizes are sectors of 512 bytes, or a number followed by G (2^21 sectors)\n"
        "or T (1024 G). Slots are 0 to 4.\n"
        "\n"
        "Commands:\n"
        "  create BOX [--drives S0,S1,S2,S3,S4]   sizes per slot, '-' for an empty slot\n"
        "             [--serial TEXT]              box serial (at most 8 characters; '' for none)\n"
        "             [--drive-serials A,B,...] [--models A,B,...] [--lba28 SLOT,...]\n"
        "             [--firmware0 X.Y] [--firmware1 X.Y]   versions, hexadecimal (1.20, 1.10)\n"
        "             [--revision CODE]            chip revision code (31)\n"
        "             [--location normal|high|highest]   where the command sector is\n"
        "             [--force]                    replace an existing file\n"
        "  show BOX [--data]                       print the box; with --data also what its\n"
        "                                          drives hold, its data sets, the pool and the\n"
        "                                          log of writes, copies and mounts\n"
        "  plug BOX SLOT SIZE [--serial S | --no-serial] [--model M] [--lba28]   a new drive\n"
        "  plug BOX SLOT --drive ID [--no-serial]  a drive from the folder's pool\n"
        "  replace BOX SLOT SIZE ... | replace BOX SLOT --drive ID ...\n"
        "                                          another drive in the slot; the one there goes\n"
        "                                          into the pool\n"
        "  unplug BOX SLOT                         the drive goes into the folder's pool\n"
        "  swap BOX SLOT BOX2 SLOT2                the two drives change places\n"
        "  pool BOX|FOLDER                         the drives in the folder's pool\n"
        "  fail BOX SLOT | repair BOX SLOT         drive error on or off\n"
        "  write BOX VOLUME                        the host writes to the volume\n"
        "  temperature BOX DEGREES\n"
        "  fans BOX SYSTEM SUPPLY                  readings 0-255, or ok / bad\n"
        "  copy BOX finish|stop|fail-source|fail-destination|drive-gone|eeprom-error\n"
        "  copy BOX remaining SECTORS              move the running copy\n"
        "  copy BOX rate SECTORS_PER_SECOND        how fast copies run by themselves (0: never)\n"
        "  fault BOX open-fail N                   the next N opens fail\n"
        "  fault BOX io-error K                    the K-th command-sector transfer fails\n"
        "  fault BOX kill-host K                   the K-th transfer kills the process making it\n"
        "  fault BOX short-read N | zero-read N    the next N reads deliver 200 bytes / nothing\n"
        "  fault BOX stale-reply N                 the next N replies repeat the previous one\n"
        "  fault BOX ignore-cancel on|off | bad-environment on|off\n"
        "  fault BOX clear\n"
        "\n"
        "Exit status: 0 done, 1 the box could not be read or written (or a host\n"
        "write reached no half of the volume), 2 bad arguments.\n");
}

// Answers help and version before any command runs, and maps the two exception types to exit
// statuses; the handlers' own return value passes through.
int SimTool::Run(const QStringList& rArguments, QTextStream& rOut, QTextStream& rErr)
{
    // As the other programs take them: one dash or two, or the first letter.
    const auto isAsked = [&rArguments](const char* pShort, const char* pWord) {
        // Reads the first argument, so it is only called once the list is known not to be empty.
        const QString& rFirst = rArguments[0];
        const QString word = QLatin1String(pWord);
        // For help, -h, -help and --help all match; for version, -v, -version and --version.
        return rFirst == QLatin1String(pShort) || rFirst == QLatin1Char('-') + word
            || rFirst == QStringLiteral("--") + word;
    };
    // With no arguments at all, the usage goes to the error stream with status 2; when asked for,
    // it goes to the output with status 0.
    if (rArguments.isEmpty() || isAsked("-h", "help") || rArguments[0] == QLatin1String("help")) {
        (rArguments.isEmpty() ? rErr : rOut) << Usage();
        return rArguments.isEmpty() ? 2 : 0;
    }
    if (isAsked("-v", "version")) {
        rOut << "quenvar-boxsim version " << QUENVAR_VERSION << "\n";
        return 0;
    }
    try {
        return Dispatch(rArguments, rOut);
    } catch (const UsageError& e) {
        // A usage error points to --help; a QString error is printed as it stands.
        rErr << "quenvar-boxsim: " << e.Text << "\n(see quenvar-boxsim --help)\n";
        return 2;
    } catch (const QString& e) {
        rErr << "quenvar-boxsim: " << e << "\n";
        return 1;
    }
}
