#ifndef GUIRANGEVALIDATOR_H
#define GUIRANGEVALIDATOR_H

#include <QValidator>

// Lets a field take only a whole decimal number within a range: no sign, no
// letters, no separators, and no number above the top, not even for a
// moment while it is typed (an empty field is allowed while editing).
class guiRangeValidator : public QValidator
{
    Q_OBJECT

public:
    guiRangeValidator(uint uiBottom, uint uiTop, QObject* pParent);
    ~guiRangeValidator() override;

    State validate(QString& rInput, int& rPosition) const override;

private:
    uint uiBottom;
    uint uiTop;
};

#endif
