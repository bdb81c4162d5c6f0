/*
 * Builds the non-modal e-mail notification dialog and moves settings between its widgets and a
 * held copy of the notify command. DisplayEmailSettings copies the given command into HeldCommand,
 * fills the server, port and address fields, and builds one table row per rule, with a schedule
 * chooser and a message button that points into HeldCommand's rules; then it widens the dialog to
 * fit. Accept and TestEmail both read the port and run CheckSettings before anything is sent.
 * Accept writes the fields and each row's schedule into HeldCommand and hands it to the owner,
 * while TestEmail sends only the field values. Cancel and a successful Accept hide the dialog, so
 * it can be shown again.
 */
#include "guiEmailSetup.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "OxAssert.h"
#include "OxEmailSettings.h"
#include "OxNotifyEvent.h"
#include "guiEditMessageButton.h"
#include "guiLayoutHelpers.h"
#include "guiMessageBoxes.h"
#include "guiRangeValidator.h"
#include "guiScheduleChoice.h"
#include "guiSystemDisplay.h"
#include "guiTableHeaders.h"
#include "guiWidgetHelpers.h"

namespace {

// Appears in the port field's hint, and TestEmail uses it when the port field holds no number.
constexpr uint DefaultSmtpPort = OxEmailSettings::DefaultSmtpPort;
constexpr uint MaxPort = 65535;
constexpr int RuleRowHeight = 35;
constexpr int ScheduleColumnWidth = 400;

// A row of the settings: a right-aligned label, the field, and what
// follows it (a hint, then a fixed gap).
QLineEdit* AddSettingsRow(QVBoxLayout* pColumn, QWidget* pParent, const char* pRowName,
                          const QString& rLabel, const QString& rHint)
{
    auto* pRow = new QWidget(pParent);
    pRow->setObjectName(QString::fromLatin1(pRowName));
    auto* pRowLayout = new QHBoxLayout(pRow);
    pRowLayout->setContentsMargins(0, 0, 0, 0);
    auto* pLabel = new QLabel(rLabel, pRow);
    pLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    pLabel->setMinimumWidth(120);
    pRowLayout->addWidget(pLabel);
    auto* pField = new QLineEdit(pRow);
    pRowLayout->addWidget(pField, 1);
    // A null hint (the address rows pass QString()) adds no hint label, but every row still ends
    // with the 50-pixel gap.
    if (!rHint.isNull()) {
        auto* pHint = new QLabel(rHint, pRow);
        pHint->setFixedWidth(180);
        pRowLayout->addWidget(pHint);
    }
    auto* pGap = new QLabel(pRow);
    pGap->setFixedWidth(50);
    pRowLayout->addWidget(pGap);
    pColumn->addWidget(pRow);
    return pField;
}

// True when the text holds a carriage return, a line feed or a NUL character; CheckSettings
// refuses any field for which this is true. Example: for "a\nb" the loop stops at the second
// character.
bool HasLineBreak(const QString& rText)
{
    for (const QChar c : rText) {
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            return true;
    }
    return false;
}

} // namespace

guiEmailSetup::guiEmailSetup(guiSystemDisplay* pOwner)
    : QDialog(pOwner), pOwner(pOwner)
{
    setObjectName(QStringLiteral("Setup-Email Dialog"));
    setModal(false);
    setWindowTitle(tr("Email Notification  "));
    resize(700, 700);

    QVBoxLayout* pColumn = nullptr;
    pVBox = CoverWithVBox(this, 10, &pColumn);

    auto* pTopMargin = new QLabel(QStringLiteral(" "), pVBox);
    SetFontPointSize(pTopMargin, 14);
    pColumn->addWidget(pTopMargin);

    pSMTP_Server = AddSettingsRow(pColumn, pVBox, "row1", QStringLiteral("SMTP Server Name:"),
                                  QStringLiteral("(Use DNS lookup if blank)"));
    pSMTP_Server->setObjectName(QStringLiteral("SMTP server"));
    pSMTP_ServerPort = AddSettingsRow(pColumn, pVBox, "row2", QStringLiteral("SMTP Server Port #:"),
                                      QStringLiteral("(Use '") + QString::number(DefaultSmtpPort)
                                          + QStringLiteral("' if blank)"));
    pSMTP_ServerPort->setObjectName(QStringLiteral("SMTP port"));
    // The range given here starts at 0, but CheckSettings still refuses port 0 on Accept and on
    // Test.
    pSMTP_ServerPort->setValidator(new guiRangeValidator(0, MaxPort, pSMTP_ServerPort));

    pColumn->addWidget(new QLabel(pVBox));

    pFromAddress = AddSettingsRow(pColumn, pVBox, "row3", QStringLiteral("From:"), QString());
    pFromAddress->setObjectName(QStringLiteral("From address"));
    pToAddress = AddSettingsRow(pColumn, pVBox, "row4", QStringLiteral("To:"), QString());
    pToAddress->setObjectName(QStringLiteral("To address"));
    pCCAddress = AddSettingsRow(pColumn, pVBox, "row5", QStringLiteral("CC:"), QString());
    pCCAddress->setObjectName(QStringLiteral("CC address"));

    // Starts with no rows; DisplayEmailSettings adds one per rule, with the rule names as row
    // headers.
    pEventsTable = new QTableWidget(0, 2, pVBox);
    pEventsTable->setObjectName(QStringLiteral("events table"));
    pEventsTable->setHorizontalHeaderLabels({tr("When to send"), tr("Edit Message")});
    pEventsTable->setColumnWidth(0, ScheduleColumnWidth);
    pEventsTable->horizontalHeader()->setStretchLastSection(true);
    pEventsTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    pEventsTable->verticalHeader()->setDefaultSectionSize(RuleRowHeight);
    pEventsTable->setSelectionMode(QAbstractItemView::NoSelection);
    pEventsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    SetBoldWhiteHeaders(pEventsTable);
    pColumn->addWidget(pEventsTable, 1);

    pColumn->addWidget(new QLabel(pVBox));

    QHBoxLayout* pButtonRow = AddButtonRow(pColumn, pVBox, 10);
    pTestButton = AddFixedButton(pButtonRow, pVBox, QStringLiteral("Test Email"));
    pAcceptButton = AddFixedButton(pButtonRow, pVBox, tr("Accept"));
    pCancelButton = AddFixedButton(pButtonRow, pVBox, tr("Cancel"));
    // Enter in a field must not press a button of the dialog.
    for (QPushButton* pButton : {pTestButton, pAcceptButton, pCancelButton})
        pButton->setAutoDefault(false);
    connect(pTestButton, &QPushButton::clicked, this, &guiEmailSetup::TestEmail);
    connect(pAcceptButton, &QPushButton::clicked, this, &guiEmailSetup::Accept);
    connect(pCancelButton, &QPushButton::clicked, this, &guiEmailSetup::Cancel);
}

guiEmailSetup::~guiEmailSetup()
{
    // The row widgets point into the held command's rules.
    ClearRulesTable();
}

void guiEmailSetup::ClearRulesTable()
{
    // The widgets go now, not later: a message editor open on one of them
    // must never write into a rule that is about to be replaced.
    for (int row = 0; row < pEventsTable->rowCount(); ++row) {
        for (int column = 0; column < pEventsTable->columnCount(); ++column)
            delete pEventsTable->cellWidget(row, column);
    }
    pEventsTable->setRowCount(0);
}

void guiEmailSetup::DisplayEmailSettings(OxEmailNotifyCmd* pCommand)
{
    // A null command changes nothing: the fields, the table and the held copy stay as they were.
    if (!pCommand)
        return;
    // The old rows go before HeldCommand is overwritten, because their message buttons hold
    // pointers into the old copy's rules.
    ClearRulesTable();
    HeldCommand = *pCommand;

    pSMTP_Server->setText(HeldCommand.GetSMTPServer());
    pSMTP_ServerPort->setText(QString::number(HeldCommand.GetSMTPPort()));
    pFromAddress->setText(HeldCommand.GetFromAddress());
    pToAddress->setText(HeldCommand.GetToAddress());
    pCCAddress->setText(HeldCommand.GetCCAddress());

    // Row i is built from rule i, and Accept relies on this same index match when it reads the
    // schedules back.
    const int numRules = static_cast<int>(HeldCommand.GetEventCount());
    pEventsTable->setRowCount(numRules);
    QStringList labels;
    for (int row = 0; row < numRules; ++row) {
        OxNotifyEvent* pRule = HeldCommand.GetEvent(static_cast<uint>(row));
        labels.append(pRule->GetEventTypeName());
        auto* pChoice = new guiScheduleChoice(pEventsTable);
        pChoice->SetSchedule(pRule->GetSchedule());
        pEventsTable->setCellWidget(row, 0, pChoice);
        pEventsTable->setCellWidget(row, 1, new guiEditMessageButton(pEventsTable, pRule));
        pEventsTable->setRowHeight(row, RuleRowHeight);
    }
    pEventsTable->setVerticalHeaderLabels(labels);
    FitToRules();
}

void guiEmailSetup::FitToRules()
{
    // The dialog's 700 pixels hold the 400 of the schedule column, but not
    // always the event names before it and the Message column after it as
    // well: it grows just as far as they need, so that no name, header or
    // button is cut or hidden behind a scroll bar.
    QHeaderView* pColumnHeader = pEventsTable->horizontalHeader();
    const int headerMargin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, pColumnHeader);
    // The Message column needs the widest of three values: the header's size hint, the header text
    // plus a margin on each side, and each row's button.
    int messageWidth = qMax(pColumnHeader->sectionSizeHint(1),
                            QFontMetrics(pColumnHeader->font())
                                    .horizontalAdvance(pEventsTable->horizontalHeaderItem(1)->text())
                                + 2 * headerMargin);
    for (int row = 0; row < pEventsTable->rowCount(); ++row) {
        if (QWidget* pButton = pEventsTable->cellWidget(row, 1))
            messageWidth = qMax(messageWidth, pButton->sizeHint().width());
    }
    // The last column stretches, but never below the header's default size.
    messageWidth = qMax(messageWidth, pColumnHeader->defaultSectionSize());
    // The table: its frame, the row headers with the longest name, the two
    // columns and the vertical scroll bar that twelve rows of 35 pixels
    // bring.
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                               pEventsTable->verticalScrollBar());
    const int needed = 2 * pEventsTable->frameWidth()
                       + pEventsTable->verticalHeader()->sizeHint().width() + ScheduleColumnWidth
                       + messageWidth + scrollBar;
    // Activating the layout first brings the table's width up to date, so the comparison below
    // uses the width the table really has.
    layout()->activate();
    // Only a shortfall changes the size; the dialog never shrinks. Example: if 760 pixels are
    // needed and the table is 680 wide, missing is 80 and a 700-pixel dialog becomes 780.
    const int missing = needed - pEventsTable->width();
    if (missing > 0)
        resize(width() + missing, height());
}

void guiEmailSetup::SetSMTPServer(const QString& rServer)
{
    pSMTP_Server->setText(rServer);
}

// Returns the first problem as a message, or a null string when there is none. The port is checked
// first, then the server, From, To and CC fields in that order, so a bad port hides any line
// break. Empty fields pass.
QString guiEmailSetup::CheckSettings(const QString& rServer, uint uiPort, const QString& rFrom,
                                     const QString& rTo, const QString& rCc)
{
    if (uiPort < 1 || uiPort > MaxPort)
        return tr("The SMTP server port must be a number from 1 to 65535.");
    const QPair<QString, QString> fields[] = {
        {tr("SMTP Server Name"), rServer}, {tr("From"), rFrom}, {tr("To"), rTo}, {tr("CC"), rCc}};
    for (const auto& field : fields) {
        if (HasLineBreak(field.second))
            return tr("The %1 field must not contain a line break.").arg(field.first);
    }
    return QString();
}

void guiEmailSetup::Accept()
{
    bool bNumber = false;
    // A blank or non-numeric port falls back to the held command's port. A number that parses but
    // is too large, such as 70000, is refused by CheckSettings.
    uint port = pSMTP_ServerPort->text().toUInt(&bNumber);
    if (!bNumber)
        port = HeldCommand.GetSMTPPort();
    // The daemon would refuse these; nothing is sent or kept.
    const QString problem = CheckSettings(pSMTP_Server->text(), port, pFromAddress->text(),
                                          pToAddress->text(), pCCAddress->text());
    if (!problem.isEmpty()) {
        ShowModalWarning(this, problem);
        return;
    }

    // HeldCommand changes only once every check has passed, so a refused Accept leaves it
    // untouched.
    HeldCommand.SetSMTPServer(pSMTP_Server->text());
    HeldCommand.SetFromAddress(pFromAddress->text());
    HeldCommand.SetToAddress(pToAddress->text());
    HeldCommand.SetCCAddress(pCCAddress->text());
    HeldCommand.SetSMTPPort(port);
    // Message texts need no copying here, because their editors already wrote into HeldCommand's
    // rules. A row whose first cell is not a schedule chooser keeps its rule's schedule.
    for (int row = 0; row < pEventsTable->rowCount(); ++row) {
        OxNotifyEvent* pEvent = HeldCommand.GetEvent(static_cast<uint>(row));
        OX_ASSERT(pEvent != 0);
        if (auto* pChoice = qobject_cast<guiScheduleChoice*>(pEventsTable->cellWidget(row, 0)))
            pEvent->SetSchedule(pChoice->GetSchedule());
    }
    // The dialog is hidden rather than destroyed, and HeldCommand remains until the next
    // DisplayEmailSettings replaces it.
    pOwner->SendCommand(HeldCommand);
    hide();
}

void guiEmailSetup::TestEmail()
{
    bool bNumber = false;
    uint port = pSMTP_ServerPort->text().toUInt(&bNumber);
    // Unlike Accept, the test falls back to the default port and never to the held one.
    if (!bNumber)
        port = DefaultSmtpPort;
    const QString problem = CheckSettings(pSMTP_Server->text(), port, pFromAddress->text(),
                                          pToAddress->text(), pCCAddress->text());
    if (!problem.isEmpty()) {
        ShowModalWarning(this, problem);
        return;
    }
    // Only the fields as typed are sent; HeldCommand and the schedules are neither read nor
    // changed, and the dialog stays open.
    pOwner->SendTestEmail(pSMTP_Server->text(), port, pFromAddress->text(), pToAddress->text(),
                          pCCAddress->text());
}

void guiEmailSetup::Cancel()
{
    // Hiding discards nothing: field edits stay in the widgets, and message texts accepted in an
    // editor stay in HeldCommand's rules until the next DisplayEmailSettings.
    hide();
}
