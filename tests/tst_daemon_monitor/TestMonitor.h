#ifndef TESTMONITOR_H
#define TESTMONITOR_H

#include <QObject>

// The daemon's monitor against a real daemon process on simulated boxes:
// what it pushes and logs when drives, copies and the environment change,
// its rebuild decisions, the notifications that follow, and how fast it
// stops.
class TestMonitor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Change detection (MonitorTests.cpp).
    void unplugUnderPolicy2();
    void unplugUnderPolicy1ThenReinsert();
    void environmentEvents();
    void stopsWithinASecond();

    // Rebuilds (RebuildTests.cpp).
    void copyOutcomes_data();
    void copyOutcomes();
    void stalledRebuildRestarts();
    void startUpWithDrivePulled();
    void smallerReplacementDrive();
    void driveFaultMidRebuild();
    void killedMidRebuild_data();
    void killedMidRebuild();
    void rebuildCommandUnderManualPolicy();
    void installDuringCopy_data();
    void installDuringCopy();
    void copyEndsBeforeNextReading();

    // Mirror safety (MirrorSafetyTests.cpp).
    void lastGoodHalfLeftAlone_data();
    void lastGoodHalfLeftAlone();
    void rebuildAndMountNeedPassword_data();
    void rebuildAndMountNeedPassword();
    void mountOfReinsertedDriveRebuilds();
    void installWhileRebuildDecided();
    void rescanKeepsBrokenHalvesQueued();
    void mountRightAfterPull_data();
    void mountRightAfterPull();
    void bothHalvesPulledInOneReading();
    void mountWithChipFault();
    void mountOfDriveInNoVolume();
    void partialMountIsLogged();
    void rebuildWithoutGoodSource();

    // A slot's drive changed while its mount is held (MountRaceTests.cpp).
    void mountedBlankLeavesMeanwhile_data();
    void mountedBlankLeavesMeanwhile();
    void automaticMountOfBlankThatLeaves_data();
    void automaticMountOfBlankThatLeaves();

    // Copy identity (CopyIdentityTests.cpp).
    void copyNotTakenIsNoStart_data();
    void copyNotTakenIsNoStart();
    void killedBeforeCopyCommand();
    void drivesSwappedBeforeCopyCommand();
    void stoppedCopyResumesOnlyOntoItsDrive_data();
    void stoppedCopyResumesOnlyOntoItsDrive();
    void swapMidCopyCancels_data();
    void swapMidCopyCancels();

    // Rescans (RescanTests.cpp).
    void rescanDuringCopy();
    void rescanKeepsRebuildsAskedFor();
    void rescanNeitherMountsNorMails();

    // What an install writes of the partitions' states (InstallStatusTests.cpp).
    void installKeepsChipStatuses_data();
    void installKeepsChipStatuses();

    // Which drive holds a half's data (DriveIdentityTests.cpp).
    void mountOfGoodDriveBesideBlank_data();
    void mountOfGoodDriveBesideBlank();
    void earlyMountOfGoodDriveThenFullReading();
    void pullAndBlankInOneReading_data();
    void pullAndBlankInOneReading();
    void otherBoxesDriveWaitsToBePutBack_data();
    void otherBoxesDriveWaitsToBePutBack();
    void brokenHalfNotCopiedOntoAnotherBoxesDrive_data();
    void brokenHalfNotCopiedOntoAnotherBoxesDrive();
    void startUpCopyNotOntoAnotherBoxesDrive();
    void swappedDrivesWaitToBePutBack_data();
    void swappedDrivesWaitToBePutBack();
    void repairedLayoutRefused();
    void renumberedLayoutKeepsBlankBroken();
    void installStopsCopyAskedFor_data();
    void installStopsCopyAskedFor();

    // The drive table and the copy record (IdentityRecordTests.cpp).
    void staleDoneOfTheSamePair_data();
    void staleDoneOfTheSamePair();
    void configurationWriteKeepsDriveTable_data();
    void configurationWriteKeepsDriveTable();
    void lastGoodCopyKeepsItsDrive_data();
    void lastGoodCopyKeepsItsDrive();
    void copyOntoReplacedSpare_data();
    void copyOntoReplacedSpare();
    void driveWithoutSerial_data();
    void driveWithoutSerial();
    void stoppedCopyDestinationAwayAndBack();
    void swapUnderImmediatePolicyThenInstall();
    void movedIntoFreeSlot_data();
    void movedIntoFreeSlot();

    // Notifications through the monitor (NotifyTests.cpp).
    void unplugMailAndProgram_data();
    void unplugMailAndProgram();
    void boxReconfiguredMail();
    void launchRowsHoldTheCommandText();

    // The events database under another program's lock (EventsDatabaseTests.cpp).
    void lockedEventsDatabaseAtStart();
    void lockedSettingsDatabaseAtCopy();
};

#endif
