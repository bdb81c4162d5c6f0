/*
 * Builds one flat row of three exclusive radio buttons and a unit list, and converts between that
 * row and a schedule value. GetSchedule reads the checked button and falls back to the unit list.
 * SetSchedule checks a button and enables the list only for the once-every case. User clicks go
 * through SelectionChanged, so the list's enabled state follows the choice.
 */
#include "guiScheduleChoice.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QRadioButton>

#include "OxNotifyEvent.h"

namespace {

// The ids the group reports with idClicked; SelectionChanged ignores them and reads the buttons
// instead.
enum ButtonId { NeverId = 0, EveryTimeId = 1, OnceEveryId = 2 };
// Positions of the units in the order they are added below; GetSchedule and SetSchedule rely on
// that order.
enum UnitIndex { MinuteIndex = 0, HourIndex = 1, DayIndex = 2 };

} // namespace

guiScheduleChoice::guiScheduleChoice(QWidget* pParent)
    : QGroupBox(pParent)
{
    setObjectName(QStringLiteral("schedule choice"));
    // A row of the table: no frame and no title, only the choices.
    setFlat(true);
    setStyleSheet(QStringLiteral("QGroupBox { border: none; margin: 0px; padding: 0px; }"));
    auto* pRow = new QHBoxLayout(this);
    pRow->setContentsMargins(4, 0, 4, 0);

    pButtons = new QButtonGroup(this);
    pNever = new QRadioButton(tr("Never"), this);
    pEveryTime = new QRadioButton(tr("Every time"), this);
    pOnceEvery = new QRadioButton(tr("Once Every"), this);
    pButtons->addButton(pNever, NeverId);
    pButtons->addButton(pEveryTime, EveryTimeId);
    pButtons->addButton(pOnceEvery, OnceEveryId);
    pUnitList = new QComboBox(this);
    pUnitList->setEditable(false);
    pUnitList->addItems({tr("Minute"), tr("Hour"), tr("Day")});

    pRow->addWidget(pNever);
    pRow->addWidget(pEveryTime);
    pRow->addWidget(pOnceEvery);
    pRow->addWidget(pUnitList);

    // idClicked fires for clicks but not for setChecked, which is why SetSchedule sets the list's
    // enabled state itself.
    connect(pButtons, &QButtonGroup::idClicked, this, &guiScheduleChoice::SelectionChanged);
}

guiScheduleChoice::~guiScheduleChoice() = default;

int guiScheduleChoice::GetSchedule() const
{
    if (pNever->isChecked())
        return ScheduleNever;
    if (pEveryTime->isChecked())
        return ScheduleEveryTime;
    // "Once Every", and also when nothing is chosen: the unit decides.
    switch (pUnitList->currentIndex()) {
    case MinuteIndex: return ScheduleOncePerMinute;
    case HourIndex: return ScheduleOncePerHour;
    default: return ScheduleOncePerDay;
    }
}

void guiScheduleChoice::SetSchedule(int schedule)
{
    if (schedule == ScheduleNever || schedule == ScheduleEveryTime) {
        (schedule == ScheduleNever ? pNever : pEveryTime)->setChecked(true);
        pUnitList->setEnabled(false);
        return;
    }
    pUnitList->setEnabled(true);
    pOnceEvery->setChecked(true);
    // Every value other than minute or hour selects Day, so 7 checks Once Every with Day.
    if (schedule == ScheduleOncePerMinute)
        pUnitList->setCurrentIndex(MinuteIndex);
    else if (schedule == ScheduleOncePerHour)
        pUnitList->setCurrentIndex(HourIndex);
    else
        pUnitList->setCurrentIndex(DayIndex);
}

void guiScheduleChoice::SelectionChanged(int)
{
    pUnitList->setEnabled(!pNever->isChecked() && !pEveryTime->isChecked());
}
