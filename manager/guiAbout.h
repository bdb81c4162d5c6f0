#ifndef GUIABOUT_H
#define GUIABOUT_H

#include <QDialog>

// The About box: product name, version and legal notice. Its "Close" button
// disposes of it; closing it with the window frame only hides it.
class guiAbout : public QDialog
{
    Q_OBJECT

public:
    explicit guiAbout(QWidget* pParent);

public slots:
    void Close();

private:
    QWidget* pVBox;
};

#endif
