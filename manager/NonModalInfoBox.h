#ifndef NONMODALINFOBOX_H
#define NONMODALINFOBOX_H

#include <QDialog>

class QLabel;
class QPushButton;

// A box with the information picture, a text and one button that does not
// block the program (the connect retry shows one). Clicking the button only
// emits ButtonClickedSignal: what the click means is the owner's decision.
class NonModalInfoBox : public QDialog
{
    Q_OBJECT

public:
    NonModalInfoBox(const QString& rText, QWidget* pParent);

    QString GetText() const;
    void SetText(const QString& rText);
    QString GetButtonText() const;
    void SetButtonText(const QString& rText);

signals:
    void ButtonClickedSignal();

public slots:
    void ButtonClickedSlot();

private:
    // The box keeps its size of 350 x 100 where its texts fit; a longer
    // text (a long host name) makes it just as much wider as it needs.
    void FitToTexts();

    QWidget* pVBox;
    QLabel* pTextLabel;
    QPushButton* pButton;
};

#endif
