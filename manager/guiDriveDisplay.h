#ifndef GUIDRIVEDISPLAY_H
#define GUIDRIVEDISPLAY_H

#include <QFrame>

class QCheckBox;
class QIntValidator;
class QLabel;
class QLineEdit;
class QPainter;
class QSlider;
class OxLogicalVolume;
class OxPhysDrive;
class guiSystemDisplay;

// One drive slot in the volume editor: the drive's name, a bar on which its
// partitions are drawn to scale in their volumes' colours, and its capacity.
// In advanced mode it also carries the controls that place the volume being
// edited on this drive: Use and Hot Spare boxes, a size slider in steps of
// 2^20 sectors (half a gigabyte) with a text field in gigabytes, and the
// volume's share of the drive. Rules that concern one drive (at most two
// volumes per drive, a JBOD volume needs an empty drive) are kept here; the
// editor hears of every choice through the two signals and keeps the rules
// that concern several drives.
//
// The drive belongs to the editor's working copy; the column only reads it,
// and the editor gives it the new drive object whenever the copy changes.
class guiDriveDisplay : public QFrame
{
    Q_OBJECT

public:
    guiDriveDisplay(QWidget* pParent, OxPhysDrive* pDrive, guiSystemDisplay* pDisplay);
    ~guiDriveDisplay() override;

    void SetDrive(OxPhysDrive* pDrive);
    OxPhysDrive* GetDrive() const { return pDrive; }
    // -1 without a drive.
    int GetDriveID() const;
    // Sectors still free on the drive (its partitions and hot-spare area
    // taken off its capacity); 0 without a drive.
    quint64 GetFreeCapacity() const;
    // Sectors chosen on this drive for the volume being edited; 0 when the
    // drive is not used.
    quint64 GetSize() const;
    // Moves the slider to the size, bounded by what the drive can give; the
    // editor hears nothing of this move. Returns the size taken (0 when the
    // drive is not used).
    quint64 SetSize(quint64 size);
    // Clears the edit controls; Use is enabled when bEnableUse.
    void Reset(bool bEnableUse);
    // After the box changed: slider range, empty volume label, repaint.
    void Refresh();
    // Shows the volume's share of this drive, controls disabled.
    void ShowVolume(OxLogicalVolume* pVolume);
    // Prepares the controls for editing the volume, which stays the editor's.
    void BeginVolumeEdit(OxLogicalVolume* pVolume);
    void EndVolumeEdit();
    // The kind (OxPolicy::VolumeType) chosen for the edited volume.
    void SetVolumeType(int type);
    bool IsUsed() const;
    bool IsHotSpare() const;
    // Whether the editor offers this drive as the hot spare of the volume
    // being edited; when not, the Hot Spare box is cleared and disabled and
    // its tool tip says why. Offered again once the edit ends.
    void SetHotSpareOffer(bool bOffered, const QString& rWhy);
    bool IsHotSpareOffered() const { return bHotSpareOffered; }
    void ShowControls();
    void HideControls();
    // The heights of the advanced controls added up, plus 20.
    int GetControlsHeight() const;

    // The controls, for tests and screenshots.
    QCheckBox* GetUseButton() const { return pUseButton; }
    QCheckBox* GetHotSpareButton() const { return pHotSpareButton; }
    QSlider* GetSlider() const { return pSlider; }
    QLineEdit* GetSliderNum() const { return pSliderNum; }
    QLabel* GetCapacityLabel() const { return pCapacityLabel; }
    QLabel* GetVolumeSizeLabel() const { return pVolumeSize; }
    QWidget* GetBarWidget() const { return pDriveDisplay; }
    OxLogicalVolume* GetEditedVolume() const { return pEditedVolume; }
    int GetVolumeType() const { return eVolumeType; }

    // Draws the bar (what the bar widget shows) onto a painter of that size.
    void PaintDriveBar(QPainter& rPainter, int width, int height) const;

signals:
    void UseDriveChanged(quint32 uiDriveId, bool bUsed);
    void SliderChanged(quint32 uiDriveId, int value);

public slots:
    void UseButtonChangedSlot(bool bOn);
    void SliderValueChangedSlot(int value);
    void SliderNumChanged(const QString& rText);
    void HotSpareChangedSlot(bool bOn);

protected:
    // The bar is painted from its own paint event, so it is drawn whenever
    // the column is.
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void BuildUI();
    void UpdateCapacityLabel();
    // The slider's and the text field's upper bound, in slider steps.
    void SetSliderMaximum(quint64 sectors);
    void CheckWholeDriveFree();
    // The slider value for a size, within the slider's range.
    int SliderValueFor(quint64 sectors) const;
    // a + b, or the largest count when that does not fit: a drive
    // description from outside may hold any sizes.
    static quint64 AddWithoutWrap(quint64 a, quint64 b);

    OxPhysDrive* pDrive;
    guiSystemDisplay* pSystemDisplay;
    OxLogicalVolume* pEditedVolume = nullptr;
    int eVolumeType = -1;
    QWidget* pDriveDisplay = nullptr;
    QCheckBox* pHotSpareButton = nullptr;
    QCheckBox* pUseButton = nullptr;
    QSlider* pSlider = nullptr;
    QLineEdit* pSliderNum = nullptr;
    QIntValidator* pValidator = nullptr;
    QLabel* pCapacityLabel = nullptr;
    QLabel* pVolumeSize = nullptr;
    bool bEmitSliderChanged = true;
    bool bHotSpareOffered = true;
};

#endif
