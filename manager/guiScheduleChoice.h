#ifndef GUISCHEDULECHOICE_H
#define GUISCHEDULECHOICE_H

#include <QGroupBox>

class QButtonGroup;
class QComboBox;
class QRadioButton;

// When one notification rule lets an e-mail go out: never, every time, or
// at most once every minute, hour or day. One row of the e-mail setup's
// rules table holds one of these.
class guiScheduleChoice : public QGroupBox
{
    Q_OBJECT

public:
    explicit guiScheduleChoice(QWidget* pParent);
    ~guiScheduleChoice() override;

    // The schedule value of the rules (0 never, 1 every time, 2 to 4 at
    // most once a minute, hour, day).
    int GetSchedule() const;
    void SetSchedule(int schedule);

    QRadioButton* GetNeverButton() const { return pNever; }
    QRadioButton* GetEveryTimeButton() const { return pEveryTime; }
    QRadioButton* GetOnceEveryButton() const { return pOnceEvery; }
    QComboBox* GetUnitList() const { return pUnitList; }

public slots:
    // After every click: the unit list only counts for "Once Every".
    void SelectionChanged(int id);

private:
    QButtonGroup* pButtons;
    QRadioButton* pNever;
    QRadioButton* pEveryTime;
    QRadioButton* pOnceEvery;
    QComboBox* pUnitList;
};

#endif
