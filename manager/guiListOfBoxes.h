#ifndef GUILISTOFBOXES_H
#define GUILISTOFBOXES_H

#include <QDialog>
#include <QString>

#include <memory>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class OxBox;
class OxSystem;

// The modal dialog in which the user picks the box whose volume layout is
// copied into the box being configured. It lists the other boxes of the
// installed configuration as a tree, each box with its volumes, their kinds
// and their sizes on each drive slot.
//
// The dialog lists a copy of the system it is given, and the box it hands
// back is a copy of its own: a configuration the daemon sends meanwhile may
// replace the installed one without leaving anything here pointing into it.
class guiListOfBoxes : public QDialog
{
    Q_OBJECT

public:
    // The installed configuration and the box being configured (whose
    // installed counterpart, found by serial number, is not listed); neither
    // is kept.
    guiListOfBoxes(QWidget* pParent, OxSystem* pSystem, OxBox* pBoxBeingConfigured);
    ~guiListOfBoxes() override;

    // A copy of the selected row's box (for a volume row, of the volume's
    // box), the caller's; null without a selection.
    std::unique_ptr<OxBox> GetSelectedBox() const;

    QTreeWidget* GetList() const { return pListOfBoxes; }
    QPushButton* GetOkButton() const { return pOkButton; }
    QPushButton* GetCancelButton() const { return pCancelButton; }

public slots:
    // Accepts the dialog; the item is not looked at.
    void AcceptBox(QTreeWidgetItem* pItem);

private:
    void FillList();

    std::unique_ptr<OxSystem> pSystem;
    QString strExcludedSerial;
    QTreeWidget* pListOfBoxes = nullptr;
    QWidget* pContents = nullptr;
    QPushButton* pOkButton = nullptr;
    QPushButton* pCancelButton = nullptr;
};

#endif
