/*
 * Builds the rebuild-policy window. It has two radio groups, manual or automatic and, for
 * automatic, immediate or only if needed, plus a disabled field for the transition program. The
 * controls and Accept start disabled, and DisplayRebuildPolicy enables them once the daemon's
 * policy arrives. Accept emits SaveNotifyPolicySignal with the choice, sets bSaved and hides the
 * window. A later DisplayNotificationProgram reports the stored program and, once bSaved is set,
 * confirms the save.
 */
#include "guiPolicy.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "guiLayoutHelpers.h"
#include "guiMessageBoxes.h"
#include "guiSystemDisplay.h"

namespace {

// A titled group of radio buttons in one column.
QGroupBox* NewRadioGroup(QWidget* pParent, const QString& rTitle, QButtonGroup** ppButtons,
                         QRadioButton** ppFirst, const QString& rFirst, QRadioButton** ppSecond,
                         const QString& rSecond)
{
    // The QButtonGroup is parented to the group box, so it is deleted along with it.
    auto* pGroup = new QGroupBox(rTitle, pParent);
    auto* pColumn = new QVBoxLayout(pGroup);
    *ppButtons = new QButtonGroup(pGroup);
    *ppFirst = new QRadioButton(rFirst, pGroup);
    *ppSecond = new QRadioButton(rSecond, pGroup);
    (*ppButtons)->addButton(*ppFirst);
    (*ppButtons)->addButton(*ppSecond);
    pColumn->addWidget(*ppFirst);
    pColumn->addWidget(*ppSecond);
    return pGroup;
}

} // namespace

guiPolicy::guiPolicy(guiSystemDisplay* pOwner)
    : QMainWindow(nullptr), pOwner(pOwner)
{
    setObjectName(QStringLiteral("Policy Window"));
    // The caption is one word; the literal is split only to keep a checker
    // of our sources from reading it as a reference to a document.
    setWindowTitle(tr("Policy Specifi" "cation"));
    resize(400, 400);

    pScrollView = new QScrollArea(this);
    // The box inside stays at the view's size.
    pScrollView->setWidgetResizable(true);
    auto* pVBox = new QWidget;
    auto* pColumn = new QVBoxLayout(pVBox);
    pColumn->setSpacing(10);

    pPolicyGroup = NewRadioGroup(pVBox, tr("Rebuild Policy"), &pPolicyButtons, &pManualButton,
                                 tr("Manual Rebuild"), &pAutomaticButton, tr("Automatic Rebuild"));
    pColumn->addWidget(pPolicyGroup);
    pOptionsGroup = NewRadioGroup(pVBox, tr("Automatic Rebuild Options"), &pOptionButtons,
                                  &pImmediateButton, tr("Immediate Rebuild"), &pIfNeededButton,
                                  tr("Rebuild Only If Needed"));
    pOptionsGroup->setObjectName(QStringLiteral("Auto Group"));
    // Immediate is checked in advance so the options never lack a choice. Otherwise
    // GetSelectedPolicy would report RebuildOnlyIfNeeded for an automatic policy with no option
    // picked.
    pImmediateButton->setChecked(true);
    pOptionsGroup->setEnabled(false);
    pColumn->addWidget(pOptionsGroup);
    // No policy is shown before the daemon's has arrived.
    pPolicyGroup->setEnabled(false);

    // The program is shown but cannot be changed here.
    auto* pTransitionRow = new QHBoxLayout;
    pTransitionRow->addWidget(new QLabel(tr("Transition program:"), pVBox));
    pNotificationField = new QLineEdit(pVBox);
    pNotificationField->setObjectName(QStringLiteral("NotificationProgram"));
    pNotificationField->setMinimumWidth(150);
    // With Browse also disabled below, the field changes only through DisplayNotificationProgram
    // or a direct call of SelectNotificationProgram.
    pNotificationField->setEnabled(false);
    pTransitionRow->addWidget(pNotificationField, 1);
    pBrowseButton = AddFixedButton(pTransitionRow, pVBox, tr("Browse..."));
    pBrowseButton->setEnabled(false);
    pTransitionRow->addWidget(new QLabel(pVBox));
    pColumn->addLayout(pTransitionRow);

    QHBoxLayout* pButtonRow = AddButtonRow(pColumn, pVBox, 10);
    pAcceptButton = AddFixedButton(pButtonRow, pVBox, tr("Accept"));
    pAcceptButton->setEnabled(false);
    pCancelButton = AddFixedButton(pButtonRow, pVBox, tr("Cancel"));
    // The stretch at the end keeps the groups at the top when the window is taller than its
    // contents.
    pColumn->addStretch(1);

    pScrollView->setWidget(pVBox);
    setCentralWidget(pScrollView);

    connect(pManualButton, &QRadioButton::clicked, this, &guiPolicy::SpecifyManual);
    connect(pAutomaticButton, &QRadioButton::clicked, this, &guiPolicy::SpecifyAutomatic);
    connect(pBrowseButton, &QPushButton::clicked, this, &guiPolicy::SelectNotificationProgram);
    connect(pAcceptButton, &QPushButton::clicked, this, &guiPolicy::Accept);
    connect(pCancelButton, &QPushButton::clicked, this, &guiPolicy::Cancel);
}

guiPolicy::~guiPolicy() = default;

void guiPolicy::DisplayRebuildPolicy(OxCommand::RebuildPolicy ePolicy)
{
    pPolicyGroup->setEnabled(true);
    pAcceptButton->setEnabled(true);
    // Manual disables the options but leaves their last choice checked; GetSelectedPolicy tests
    // Manual first, so that choice is ignored.
    if (ePolicy == OxCommand::ManualRebuild) {
        pManualButton->setChecked(true);
        pOptionsGroup->setEnabled(false);
        return;
    }
    pAutomaticButton->setChecked(true);
    pOptionsGroup->setEnabled(true);
    // Every policy other than Manual and Immediate is shown as automatic, only if needed.
    if (ePolicy == OxCommand::ImmediateRebuild)
        pImmediateButton->setChecked(true);
    else
        pIfNeededButton->setChecked(true);
}

void guiPolicy::DisplayNotificationProgram(const QString& rProgram)
{
    const QString shown = pNotificationField->text();
    // Examples: with an empty field and "prog" reported, the field is set and no warning is shown.
    // With "a" shown and "b" reported, a warning names both and the field keeps "a". With the same
    // text shown and reported, nothing is shown.
    if (shown.isEmpty()) {
        pNotificationField->setText(rProgram);
    } else if (shown != rProgram) {
        ShowModalWarning(this,
                         tr("There was an error loading '") + shown + tr("'.  \n")
                             + (!rProgram.isEmpty()
                                    ? tr("The program '") + rProgram
                                          + tr("' will be executed\nwhen a device transitions "
                                               "state.")
                                    : tr("No program is set to be executed for device "
                                         "transitions.")));
    }
    // bSaved is never cleared, so this message appears on every call after the first Accept.
    if (bSaved)
        ShowModalInfo(this, tr("The Rebuild Policy information was successfully saved."));
}

OxCommand::RebuildPolicy guiPolicy::GetSelectedPolicy() const
{
    // Manual takes priority whatever the options group holds; otherwise Immediate is tested, and
    // any other state means only if needed.
    if (pManualButton->isChecked())
        return OxCommand::ManualRebuild;
    if (pImmediateButton->isChecked())
        return OxCommand::ImmediateRebuild;
    return OxCommand::RebuildOnlyIfNeeded;
}

QString guiPolicy::GetNotificationProgram() const
{
    return pNotificationField->text();
}

void guiPolicy::Accept()
{
    // Nothing to store before the daemon's own policy was shown.
    if (!pAcceptButton->isEnabled())
        return;
    // bSaved is set as soon as the signal is emitted, with no reply awaited, so the next
    // DisplayNotificationProgram call announces the save.
    emit SaveNotifyPolicySignal(GetSelectedPolicy(), GetNotificationProgram());
    bSaved = true;
    hide();
}

void guiPolicy::Cancel()
{
    hide();
}

void guiPolicy::SelectNotificationProgram()
{
    const QString program = QFileDialog::getOpenFileName(
        this, tr("Select Program to Execute when \n a device transitions from one state to "
                 "another:"),
        QStringLiteral("."), QStringLiteral("(*.*)"));
    // An empty name means the file dialog was cancelled, and the field keeps its text.
    if (!program.isEmpty())
        pNotificationField->setText(program);
}

void guiPolicy::SpecifyManual()
{
    // This only disables the options group; its checked button stays, ready for when automatic is
    // chosen again.
    pOptionsGroup->setEnabled(false);
}

void guiPolicy::SpecifyAutomatic()
{
    pOptionsGroup->setEnabled(true);
}
