/*
 * Implements one drive column of the volume editor: a painted bar of the drive's partitions and
 * the controls that choose the drive's share of a volume. Sizes are held in sectors. The slider
 * counts half-GB steps, and the text field shows gigabytes; each updates the other. guiConfig
 * calls BeginVolumeEdit, SetSize and EndVolumeEdit on every column. The column reports Use changes
 * and slider moves back through UseDriveChanged and SliderChanged. pEditedVolume is shared by the
 * size methods: while it is set, the volume's own share on the drive counts as room.
 * bEmitSliderChanged swallows the one valueChanged caused by the column's own slider moves.
 */
#include "guiDriveDisplay.h"

#include <QCheckBox>
#include <QEvent>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

#include "OxAssert.h"
#include "OxBox.h"
#include "OxHotSparePartition.h"
#include "OxLogicalVolume.h"
#include "OxPhysDrive.h"
#include "OxPhysPartition.h"
#include "OxPolicy.h"
#include "OxUnits.h"
#include "OxXmlValue.h"
#include "guiFigures.h"
#include "guiMessageBoxes.h"
#include "guiSystemDisplay.h"

namespace {

// A drive holds parts of at most this many volumes in the editor.
constexpr int MaxVolumesPerDrive = 2;

const QColor BarBackground(226, 231, 255);
const QColor UnpluggedColor(208, 208, 208);

// The pixel height of a sector count on a bar of height pixels for a drive
// of capacity sectors. Computed in floating point: a drive description from
// outside may hold sizes whose product with the height does not fit 64 bits,
// and a partition that lies beyond the capacity must not wrap around.
int Pixels(int height, quint64 sectors, quint64 capacity)
{
    const long double value = static_cast<long double>(height) * sectors / capacity;
    const long double limit = 4.0L * std::max(height, 1);
    // The result is capped at four times the bar height. For example, on a 200-pixel bar a
    // partition claiming ten times the capacity ends at 800 pixels.
    return static_cast<int>(std::min(value, limit));
}

} // namespace

// A saturating add: the maximum minus 1, plus 5, gives the maximum, not a small number.
quint64 guiDriveDisplay::AddWithoutWrap(quint64 a, quint64 b)
{
    return a > std::numeric_limits<quint64>::max() - b ? std::numeric_limits<quint64>::max()
                                                       : a + b;
}

guiDriveDisplay::guiDriveDisplay(QWidget* pParent, OxPhysDrive* pDrive,
                                 guiSystemDisplay* pDisplay)
    : QFrame(pParent), pDrive(pDrive), pSystemDisplay(pDisplay)
{
    setObjectName(QStringLiteral("Drive Display"));
    BuildUI();
    // A new column starts with Use disabled, until a mode or an edit enables it.
    Reset(false);
    resize(100, 200);
}

guiDriveDisplay::~guiDriveDisplay() = default;

void guiDriveDisplay::BuildUI()
{
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* pColumn = new QVBoxLayout(this);
    pColumn->setSpacing(5);
    // Five columns and the policy panel share the window's width.
    pColumn->setContentsMargins(2, 2, 2, 2);

    auto* pName = new QLabel(pDrive ? tr("Drive ") + QString::number(pDrive->GetID())
                                    : tr("Unknown"),
                             this);
    pName->setMaximumHeight(pName->sizeHint().height());
    // Texts are cut rather than widening the column.
    pName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pColumn->addWidget(pName);

    pDriveDisplay = new QWidget(this);
    pDriveDisplay->setObjectName(QStringLiteral("drive"));
    // The column paints every pixel of the bar itself.
    pDriveDisplay->setAttribute(Qt::WA_OpaquePaintEvent);
    pDriveDisplay->installEventFilter(this);
    pColumn->addWidget(pDriveDisplay, 1);

    pHotSpareButton = new QCheckBox(tr("Hot Spare"), this);
    pHotSpareButton->setObjectName(QStringLiteral("Hot Spare"));
    connect(pHotSpareButton, &QCheckBox::toggled, this, &guiDriveDisplay::HotSpareChangedSlot);
    pHotSpareButton->setEnabled(false);
    pColumn->addWidget(pHotSpareButton);

    pUseButton = new QCheckBox(tr("Use      "), this);
    pUseButton->setObjectName(QStringLiteral("Use Button"));
    connect(pUseButton, &QCheckBox::toggled, this, &guiDriveDisplay::UseButtonChangedSlot);
    pUseButton->setEnabled(false);
    pColumn->addWidget(pUseButton);

    pSlider = new QSlider(Qt::Horizontal, this);
    pSlider->setObjectName(QStringLiteral("Slider"));
    pSlider->setMinimum(0);
    pSlider->setSingleStep(1);
    pSlider->setPageStep(1);
    pSlider->setToolTip(tr("Click for minor changes"));
    connect(pSlider, &QSlider::valueChanged, this, &guiDriveDisplay::SliderValueChangedSlot);
    pSlider->setMaximumHeight(pSlider->sizeHint().height());
    pSlider->setEnabled(false);
    pColumn->addWidget(pSlider);

    pSliderNum = new QLineEdit(QStringLiteral("0"), this);
    pSliderNum->setObjectName(QStringLiteral("slider num"));
    // The validator is made before SetSliderMaximum, which sets its range together with the
    // slider's.
    pValidator = new QIntValidator(0, 0, pSliderNum);
    pSliderNum->setValidator(pValidator);
    pSliderNum->setMaximumHeight(pSliderNum->sizeHint().height());
    connect(pSliderNum, &QLineEdit::textChanged, this, &guiDriveDisplay::SliderNumChanged);
    pSliderNum->setEnabled(false);
    pColumn->addWidget(pSliderNum);
    OX_ASSERT(pSlider != 0);
    OX_ASSERT(pValidator != 0);
    // The slider's range is the drive's free space; a column without a drive gets 0.
    SetSliderMaximum(pDrive ? pDrive->GetFreeCapacity(false) : 0);

    pCapacityLabel = new QLabel(this);
    pCapacityLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pCapacityLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pCapacityLabel->setIndent(2);
    pColumn->addWidget(pCapacityLabel);
    UpdateCapacityLabel();
    pCapacityLabel->setMaximumHeight(pCapacityLabel->sizeHint().height() + 5);

    pVolumeSize = new QLabel(this);
    pVolumeSize->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pVolumeSize->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    pVolumeSize->setIndent(2);
    // One point smaller, so that a share such as "Vol #10 = 931.5 GB" fits
    // a column of a window 800 pixels wide.
    QFont smaller = pVolumeSize->font();
    if (smaller.pointSize() > 6)
        smaller.setPointSize(smaller.pointSize() - 1);
    pVolumeSize->setFont(smaller);
    pVolumeSize->setMaximumHeight(pVolumeSize->sizeHint().height() + 5);
    pColumn->addWidget(pVolumeSize);
}

void guiDriveDisplay::SetSliderMaximum(quint64 sectors)
{
    // A slider counts in int; a drive description from outside may claim
    // more units than that.
    const quint64 units = SectorsToHalfGB(sectors);
    const int maximum = static_cast<int>(
        std::min<quint64>(units, static_cast<quint64>(std::numeric_limits<int>::max())));
    pSlider->setMaximum(maximum);
    // The text field's validator follows the same bound as the slider.
    pValidator->setRange(0, maximum);
}

int guiDriveDisplay::SliderValueFor(quint64 sectors) const
{
    const quint64 units = SectorsToHalfGB(sectors);
    // Clamped to the slider's current bound, so a share larger than the range gives the maximum
    // position.
    return static_cast<int>(std::min<quint64>(units, static_cast<quint64>(pSlider->maximum())));
}

void guiDriveDisplay::UpdateCapacityLabel()
{
    QString text = tr("Cap. = ");
    if (pDrive)
        text += GigabyteFigure(eVolumeType == OxPolicy::VolumeJBOD ? pDrive->GetActualCapacity()
                                                           : pDrive->GetCapacity());
    else
        text += QStringLiteral("0");
    pCapacityLabel->setText(text + tr(" GB"));
}

int guiDriveDisplay::GetDriveID() const
{
    return pDrive ? pDrive->GetID() : -1;
}

quint64 guiDriveDisplay::GetFreeCapacity() const
{
    return pDrive ? pDrive->GetFreeCapacity(false) : 0;
}

quint64 guiDriveDisplay::GetSize() const
{
    OX_ASSERT(pUseButton != 0);
    OX_ASSERT(pSlider != 0);
    // An unused column has no share, and callers count on 0 for it.
    if (!pUseButton->isChecked())
        return 0;
    // A JBOD share is read from the text field, which holds the whole drive's figure. A field that
    // is not a number, or that is negative, falls back to the slider.
    if (eVolumeType == OxPolicy::VolumeJBOD) {
        bool bNumber = false;
        const double gigabytes = pSliderNum->text().toDouble(&bNumber);
        if (bNumber && gigabytes >= 0) {
            // Beyond what a sector count holds the figure means the whole drive.
            const double sectors = gigabytes * 2097152.0;
            if (sectors >= static_cast<double>(std::numeric_limits<qint64>::max()))
                return static_cast<quint64>(std::numeric_limits<qint64>::max());
            return static_cast<quint64>(GBToSectors(gigabytes));
        }
    }
    // Otherwise the slider's half-GB steps give the size, so position 3 means 1.5 GB.
    return HalfGBToSectors(static_cast<quint64>(pSlider->value()));
}

quint64 guiDriveDisplay::SetSize(quint64 size)
{
    OX_ASSERT(pUseButton != 0);
    OX_ASSERT(pSlider != 0);
    // Returns 0 for an unused column or one without a drive. EqualizeDriveSizes relies on that 0
    // to skip such columns.
    if (!pUseButton->isChecked() || !pDrive)
        return 0;
    quint64 limit = pDrive->GetFreeCapacity(false);
    if (pEditedVolume)
        limit = AddWithoutWrap(limit, pEditedVolume->GetSizeOnDrive(pDrive));
    size = std::min(size, limit);
    // The slider reports the move it is given; this one is the column's own,
    // so the editor must not answer it. Compared after the slider's own
    // bound, or a move that changes nothing would swallow the user's next.
    const int value = SliderValueFor(size);
    if (value != pSlider->value()) {
        bEmitSliderChanged = false;
        pSlider->setValue(value);
    }
    // Returns the clamped size, which callers use as the size actually taken.
    return size;
}

void guiDriveDisplay::Reset(bool bEnableUse)
{
    OX_ASSERT(pUseButton != 0);
    OX_ASSERT(pSlider != 0);
    OX_ASSERT(pHotSpareButton != 0);
    OX_ASSERT(pVolumeSize != 0);
    pUseButton->setChecked(false);
    pSlider->setValue(0);
    pUseButton->setEnabled(bEnableUse);
    pSlider->setEnabled(false);
    pSliderNum->setEnabled(false);
    pVolumeSize->clear();
    pHotSpareButton->setChecked(false);
    if (!bEnableUse)
        pHotSpareButton->setEnabled(false);
    OxPolicy policy;
    // The hot-spare box is enabled only while the current kind allows a spare and the editor
    // offers one.
    if (eVolumeType >= 0 && policy.IsHotSpareAllowed(static_cast<OxPolicy::VolumeType>(eVolumeType))
        && bHotSpareOffered)
        pHotSpareButton->setEnabled(true);
}

void guiDriveDisplay::Refresh()
{
    if (!pDrive)
        return;
    OX_ASSERT(pSlider != 0);
    // The free space is read again after the layout changed, so the slider's range follows.
    SetSliderMaximum(pDrive->GetFreeCapacity(false));
    pVolumeSize->clear();
    UpdateCapacityLabel();
    update();
    pDriveDisplay->update();
}

void guiDriveDisplay::SetDrive(OxPhysDrive* pNewDrive)
{
    OX_ASSERT(pSlider != 0);
    pDrive = pNewDrive;
    SetSliderMaximum(pDrive ? pDrive->GetFreeCapacity(false) : 0);
    UpdateCapacityLabel();
}

void guiDriveDisplay::ShowVolume(OxLogicalVolume* pVolume)
{
    if (!pDrive)
        return;
    OX_ASSERT(pVolumeSize != 0);
    // With no volume, or none on this drive, the size is 0 and the drive is not the spare, so the
    // column clears its share and resets the slider.
    const quint64 size = pVolume ? pVolume->GetSizeOnDrive(pDrive) : 0;
    const OxPhysDrive* pHotSpare = pVolume ? pVolume->GetHotSpareDrive() : nullptr;
    if (size != 0) {
        pVolumeSize->setText(tr("Vol") + tr(" #") + QString::number(pVolume->GetID())
                             + tr(" = ") + GigabyteFigure(size) + tr(" GB"));
    } else if (pHotSpare && pHotSpare->GetID() == pDrive->GetID()) {
        pVolumeSize->setText(tr("HS = ") + GigabyteFigure(pDrive->GetHotSpareSize()) + tr(" GB"));
    } else {
        pVolumeSize->clear();
        pSlider->setValue(0);
        pSliderNum->setText(QStringLiteral("0"));
    }
    // Showing a volume is display only: all controls are disabled and any edited volume is
    // dropped.
    pSlider->setEnabled(false);
    pSliderNum->setEnabled(false);
    pUseButton->setChecked(false);
    pUseButton->setEnabled(false);
    pHotSpareButton->setChecked(false);
    pHotSpareButton->setEnabled(false);
    pEditedVolume = nullptr;
}

void guiDriveDisplay::BeginVolumeEdit(OxLogicalVolume* pVolume)
{
    if (!pDrive)
        return;
    pEditedVolume = pVolume;
    // The controls follow the kind of the volume being edited, not the kind
    // last chosen on the column (a JBOD layout made earlier would otherwise
    // refuse the volume's own drive as already partitioned).
    eVolumeType = static_cast<int>(OxPolicy::GetVolumeType(pVolume));
    UpdateCapacityLabel();
    const quint64 size = pVolume ? pVolume->GetSizeOnDrive(pDrive) : 0;
    const OxPhysDrive* pHotSpare = pVolume ? pVolume->GetHotSpareDrive() : nullptr;
    if (size != 0) {
        {
            // The column sets its own controls to the volume's share below;
            // nothing is to be chosen or equalized for this.
            const QSignalBlocker blocker(pUseButton);
            pUseButton->setChecked(true);
        }
        pUseButton->setEnabled(true);
        // The slider may reach the drive's free space plus the volume's own share, so the share
        // can grow into free room or shrink.
        SetSliderMaximum(AddWithoutWrap(pDrive->GetFreeCapacity(false), size));
        const int value = SliderValueFor(size);
        // QSlider reports only a real change, so the echo is swallowed only when the value
        // differs. Otherwise the flag would swallow the user's next move.
        if (value != pSlider->value())
            bEmitSliderChanged = false;
        pSlider->setValue(value);
        pSlider->setEnabled(true);
        pSliderNum->setText(GigabyteFigure(size));
        pSliderNum->setEnabled(true);
        pVolumeSize->setText(tr("Vol") + tr(" #") + QString::number(pVolume->GetID())
                             + tr(" = ") + GigabyteFigure(size) + tr(" GB"));
    } else if (pHotSpare && pHotSpare->GetID() == pDrive->GetID()) {
        pHotSpareButton->setChecked(true);
        pHotSpareButton->setEnabled(true);
        pVolumeSize->setText(tr("HS = ") + GigabyteFigure(pDrive->GetHotSpareSize()) + tr(" GB"));
    } else {
        pUseButton->setEnabled(true);
        const OxPolicy::VolumeType type = OxPolicy::GetVolumeType(pVolume);
        // A volume without a known kind offers no Use box.
        if (type == OxPolicy::VolumeNoMode || type == OxPolicy::VolumeUnknown)
            pUseButton->setEnabled(false);
        OxPolicy policy;
        if (policy.IsHotSpareAllowed(type) && bHotSpareOffered)
            pHotSpareButton->setEnabled(true);
    }
}

void guiDriveDisplay::EndVolumeEdit()
{
    if (!pDrive)
        return;
    pEditedVolume = nullptr;
    // The offer is restored before Reset, which reads bHotSpareOffered to decide whether the
    // hot-spare box is enabled.
    SetHotSpareOffer(true, QString());
    Reset(false);
    // The slider's range leaves the edited volume's share again.
    SetSliderMaximum(pDrive->GetFreeCapacity(false));
    update();
    pDriveDisplay->update();
}

void guiDriveDisplay::SetVolumeType(int type)
{
    const bool bPlugged = pDrive && pDrive->IsPluggedIn();
    OxPolicy policy;
    pHotSpareButton->setEnabled(type >= 0 && policy.IsHotSpareAllowed(static_cast<OxPolicy::VolumeType>(type))
                                && bPlugged && bHotSpareOffered);
    pUseButton->setEnabled(bPlugged);
    // A used column takes all its free room again; an unused one is unaffected, since SetSize
    // returns 0.
    SetSize(GetFreeCapacity());
    if (type != OxPolicy::VolumeJBOD) {
        pSlider->setEnabled(true);
        pSliderNum->setEnabled(true);
        pSliderNum->setReadOnly(false);
    } else {
        // A JBOD column needs an unpartitioned drive and shows the whole drive in a read-only
        // field.
        CheckWholeDriveFree();
    }
    // The kind is stored last, and the capacity label then follows it.
    eVolumeType = type;
    UpdateCapacityLabel();
}

void guiDriveDisplay::CheckWholeDriveFree()
{
    if (!pDrive || !pUseButton->isChecked())
        return;
    if (pDrive->GetNumPartitions() > 0) {
        ShowModalWarning(this, tr("This mode requires that the entire drive be ")
                                   + tr(" available to\n create a new partition, but this")
                                   + tr(" drive already has a partition.\n  Thus, this drive")
                                   + tr(" cannot be used for this mode."));
        // Unchecking is not blocked, so UseButtonChangedSlot runs and reports the drive as unused.
        pUseButton->setChecked(false);
        return;
    }
    pSlider->setEnabled(false);
    pSliderNum->setReadOnly(true);
    // The read-only field shows the drive's actual capacity, which GetSize then reads back for
    // JBOD.
    pSliderNum->setText(GigabyteFigure(pDrive->GetActualCapacity()));
}

void guiDriveDisplay::UseButtonChangedSlot(bool bOn)
{
    if (!pDrive)
        return;
    OX_ASSERT(pSlider != 0);
    OX_ASSERT(pSliderNum != 0);
    OX_ASSERT(pHotSpareButton != 0);
    // The limit applies only to a drive that does not already hold the edited volume. A drive with
    // two volumes refuses a third, while a drive already in the volume may stay used.
    if (bOn && pEditedVolume && pEditedVolume->GetSizeOnDrive(pDrive) == 0
        && pDrive->GetNumVolumes() >= MaxVolumesPerDrive) {
        ShowModalInfo(this, tr("Maximum number of volumes, which is %1 per drive, has been "
                               "reached.")
                                .arg(MaxVolumesPerDrive));
        {
            // Blocked, so this slot does not run again for its own uncheck and nothing is
            // reported.
            const QSignalBlocker blocker(pUseButton);
            pUseButton->setChecked(false);
        }
        pSlider->setValue(0);
        pSlider->setEnabled(false);
        pSliderNum->setEnabled(false);
        return;
    }
    if (bOn) {
        // A newly used column first takes all its free room; guiConfig then equalizes or sizes it
        // in answer to the signal below.
        SetSize(GetFreeCapacity());
        if (eVolumeType == OxPolicy::VolumeJBOD) {
            CheckWholeDriveFree();
        } else if (eVolumeType != OxPolicy::VolumeNoMode && eVolumeType != OxPolicy::VolumeUnknown) {
            pSlider->setEnabled(true);
            pSliderNum->setEnabled(true);
            pSliderNum->setReadOnly(false);
            pHotSpareButton->setEnabled(false);
        }
    } else {
        pSlider->setValue(0);
        pSlider->setEnabled(false);
        pSliderNum->setEnabled(false);
    }
    // The drive number is sent as the column's identity; guiConfig uses it as the column's slot.
    emit UseDriveChanged(static_cast<quint32>(pDrive->GetID()), bOn);
}

void guiDriveDisplay::SliderValueChangedSlot(int value)
{
    // A JBOD field holds the whole drive's figure and is not rewritten from the slider.
    if (!pDrive || !pSliderNum || eVolumeType == OxPolicy::VolumeJBOD)
        return;
    pSliderNum->setText(OxXmlValue::GBText(value / 2.0));
    // The flag swallows exactly one move, the one set by SetSize or BeginVolumeEdit, and is then
    // set again.
    if (bEmitSliderChanged)
        emit SliderChanged(static_cast<quint32>(pDrive->GetID()), value);
    else
        bEmitSliderChanged = true;
}

void guiDriveDisplay::SliderNumChanged(const QString& rText)
{
    bool bNumber = false;
    const double gigabytes = rText.toDouble(&bNumber);
    if (!bNumber) {
        // An emptied field shows the slider's figure again.
        pSliderNum->setText(OxXmlValue::GBText(pSlider->value() / 2.0));
        return;
    }
    // The field's figure becomes half-GB steps, truncated: "12.3" gives 24.6 and then 24.
    const double steps = gigabytes * 2;
    const int value = steps >= pSlider->maximum() ? pSlider->maximum()
                      : steps <= 0               ? 0
                                                 : static_cast<int>(steps);
    // The slider reports only real changes, so when the value is unchanged the field is corrected
    // here. A written-back figure then parses equal and not above the bound, which ends the
    // recursion.
    if (value == pSlider->value()) {
        // A figure above the drive's room is written back as the room; a
        // JBOD drive's field shows its whole capacity and is left alone.
        if (steps > pSlider->maximum() && eVolumeType != OxPolicy::VolumeJBOD)
            pSliderNum->setText(OxXmlValue::GBText(value / 2.0));
        return;
    }
    pSlider->setValue(value);
}

void guiDriveDisplay::HotSpareChangedSlot(bool bOn)
{
    OX_ASSERT(pUseButton != 0);
    OX_ASSERT(pHotSpareButton != 0);
    if (bOn) {
        // A spare drive holds no share: unchecking Use also reports the drive as unused.
        pUseButton->setEnabled(false);
        pUseButton->setChecked(false);
    } else {
        pUseButton->setEnabled(true);
    }
}

bool guiDriveDisplay::IsUsed() const
{
    return pUseButton->isChecked();
}

bool guiDriveDisplay::IsHotSpare() const
{
    return pHotSpareButton->isChecked();
}

void guiDriveDisplay::SetHotSpareOffer(bool bOffered, const QString& rWhy)
{
    OX_ASSERT(pHotSpareButton != 0);
    const bool bWasOffered = bHotSpareOffered;
    bHotSpareOffered = bOffered;
    // A hot-spare box that is not offered explains why in its tool tip.
    pHotSpareButton->setToolTip(bOffered ? QString() : rWhy);
    if (!bOffered) {
        // Unchecking gives the Use box back, on a drive that is there.
        pHotSpareButton->setChecked(false);
        pHotSpareButton->setEnabled(false);
        if (!pDrive || !pDrive->IsPluggedIn())
            pUseButton->setEnabled(false);
        return;
    }
    // Offered again during an edit: the box is enabled as the column's own
    // rules have it (a kind with a spare, a plugged drive, not used).
    if (!bWasOffered && pEditedVolume && pDrive && pDrive->IsPluggedIn() && !pUseButton->isChecked()
        && eVolumeType >= 0 && OxPolicy().IsHotSpareAllowed(static_cast<OxPolicy::VolumeType>(eVolumeType)))
        pHotSpareButton->setEnabled(true);
}

void guiDriveDisplay::ShowControls()
{
    pHotSpareButton->show();
    pUseButton->show();
    pSlider->show();
    pSliderNum->show();
    pVolumeSize->show();
}

void guiDriveDisplay::HideControls()
{
    pHotSpareButton->hide();
    pUseButton->hide();
    pSlider->hide();
    pSliderNum->hide();
    pVolumeSize->hide();
}

int guiDriveDisplay::GetControlsHeight() const
{
    // The controls' natural heights: hidden controls that were never laid
    // out have no height of their own yet, and the window must grow and
    // shrink by the same amount.
    return pHotSpareButton->sizeHint().height() + pUseButton->sizeHint().height()
           + pSlider->sizeHint().height() + pSliderNum->sizeHint().height()
           + pVolumeSize->sizeHint().height() + 20;
}

// The bar of a drive column: the drive's partitions drawn to scale, each
// in the colour of its volume (a hot-spare area in the drive's hot-spare
// colour), crossed while it is new, with its name and size where it is high
// enough, and the free space between them.

bool guiDriveDisplay::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    // The bar is painted here, and the event is consumed so the plain widget does not paint over
    // it.
    if (pWatched == pDriveDisplay && pEvent->type() == QEvent::Paint) {
        OX_ASSERT(pDriveDisplay != 0);
        QPainter painter(pDriveDisplay);
        PaintDriveBar(painter, pDriveDisplay->width(), pDriveDisplay->height());
        return true;
    }
    return QFrame::eventFilter(pWatched, pEvent);
}

void guiDriveDisplay::PaintDriveBar(QPainter& rPainter, int width, int height) const
{
    rPainter.fillRect(0, 0, width, height, BarBackground);
    if (!pSystemDisplay)
        return;
    rPainter.setPen(Qt::black);
    if (!pDrive) {
        rPainter.drawText(5, height / 2, tr("Unknown"));
        return;
    }
    const quint64 capacity = pDrive->GetCapacity();
    // A drive of capacity 0 is drawn as unplugged, which also keeps the scale from dividing by 0.
    if (capacity == 0) {
        rPainter.fillRect(0, 0, width, height, UnpluggedColor);
        rPainter.drawText(5, height / 2, tr("Unplugged"));
        return;
    }
    const OxBox* pBox = pDrive->GetBox();
    const quint32 boxId = pBox ? static_cast<quint32>(pBox->GetID()) : 0;
    // Sectors are scaled to the bar's height. With a 200-pixel bar and a capacity of 1000 sectors,
    // a partition starting at 250 with size 500 spans pixels 50 to 150.
    auto pixel = [height, capacity](quint64 sectors) { return Pixels(height, sectors, capacity); };

    quint64 pos = 0;
    for (quint32 i = 0; i < pDrive->GetNumPartitions(); ++i) {
        const OxPhysPartition* pPartition = pDrive->GetPartitionAt(i);
        if (!pPartition || pPartition->GetSize() == 0)
            continue;
        const quint64 start = pPartition->GetStartLBA();
        const quint64 size = pPartition->GetSize();
        const OxLogicalVolume* pVolume = nullptr;
        const bool bHotSpare = pPartition->GetType() == OxHotSparePartitionType;
        if (!bHotSpare) {
            pVolume = pPartition->GetLogicalVolume();
            // Partitions that are neither a hot spare nor part of a volume are not drawn, and
            // their space is labelled as part of the next gap.
            if (!pVolume)
                continue;
        }
        // Overlapping partitions (a damaged description) leave no gap.
        if (start > pos) {
            const quint64 gap = start - pos;
            // A gap is labelled only when it is over 14 pixels high; names need that height, and
            // name plus size need over 29.
            if (pixel(gap) > 14)
                rPainter.drawText(5, pixel(pos) + pixel(gap) / 2, GigabyteFigure(gap) + tr(" GB"));
        }
        const int top = pixel(start);
        const int barHeight = pixel(size);
        const Qt::BrushStyle style =
            pPartition->IsModified() ? Qt::CrossPattern : Qt::SolidPattern;
        if (bHotSpare) {
            const QColor color = pSystemDisplay->GetHotSpareColor(
                boxId, static_cast<quint32>(pDrive->GetID()));
            rPainter.fillRect(0, top, width, barHeight, QBrush(color, style));
            if (barHeight > 29) {
                rPainter.drawText(5, top + barHeight / 2 - 7, tr("HS"));
                rPainter.drawText(5, top + barHeight / 2 + 7, GigabyteFigure(size) + tr(" GB"));
            }
        } else {
            const QColor color =
                pSystemDisplay->GetVolumeColor(boxId, static_cast<quint32>(pVolume->GetID()));
            rPainter.fillRect(0, top, width, barHeight, QBrush(color, style));
            const QString name = tr("Volume ") + QString::number(pVolume->GetID());
            if (barHeight > 29) {
                rPainter.drawText(5, top + barHeight / 2 - 7, name);
                rPainter.drawText(5, top + barHeight / 2 + 7, GigabyteFigure(size) + tr(" GB"));
            } else if (barHeight > 14) {
                rPainter.drawText(5, top + barHeight / 2, name);
            }
        }
        // The next gap starts one layout unit past the partition's end, saturating so that a
        // partition ending near the top of the range does not wrap.
        pos = AddWithoutWrap(pPartition->GetEndLBA(), OX_LAYOUT_UNIT);
    }
    // The free space after the last drawn partition gets its figure.
    if (capacity > pos)
        rPainter.drawText(5, pixel(pos) + pixel(capacity - pos) / 2,
                          GigabyteFigure(capacity - pos) + tr(" GB"));
}
