/*
 * A non-modal dialog showing an information icon beside a text, with one button centred below;
 * clicking the button emits ButtonClickedSignal. Changing the text or the button's text refits the
 * box through FitToTexts, so it stays at least 350 by 100 but grows with what it holds.
 */
#include "NonModalInfoBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "guiLayoutHelpers.h"

namespace {

constexpr int BoxWidth = 350;
constexpr int BoxHeight = 100;

} // namespace

NonModalInfoBox::NonModalInfoBox(const QString& rText, QWidget* pParent)
    : QDialog(pParent)
{
    setObjectName(QStringLiteral("NonModalInfoBox"));
    setModal(false);

    QVBoxLayout* pColumn = nullptr;
    pVBox = CoverWithVBox(this, 15, &pColumn);

    auto* pTextRow = new QHBoxLayout;
    pTextRow->setSpacing(10);
    auto* pPicture = new QLabel(pVBox);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    pPicture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this)
                            .pixmap(iconSize, iconSize));
    pTextRow->addWidget(pPicture);
    pTextLabel = new QLabel(rText, pVBox);
    pTextLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    pTextRow->addWidget(pTextLabel);
    // The stretching empty label takes the spare width, keeping icon and text at the left.
    pTextRow->addWidget(new QLabel(pVBox), 1);
    pColumn->addLayout(pTextRow);

    auto* pButtonRow = new QHBoxLayout;
    // Equal stretches on both sides centre the button.
    pButtonRow->addWidget(new QLabel(pVBox), 1);
    pButton = new QPushButton(tr("OK"), pVBox);
    connect(pButton, &QPushButton::clicked, this, &NonModalInfoBox::ButtonClickedSlot);
    pButtonRow->addWidget(pButton);
    pButtonRow->addWidget(new QLabel(pVBox), 1);
    pColumn->addLayout(pButtonRow);

    FitToTexts();
}

void NonModalInfoBox::FitToTexts()
{
    QLayout* pOuter = layout();
    // Invalidating then activating makes sizeHint reflect the new texts; a stale hint would keep
    // the old size. A hint of 420 by 80 gives 420 by 100.
    pOuter->invalidate();
    pOuter->activate();
    const QSize needed = pOuter->sizeHint();
    setFixedSize(qMax(BoxWidth, needed.width()), qMax(BoxHeight, needed.height()));
}

QString NonModalInfoBox::GetText() const
{
    return pTextLabel->text();
}

void NonModalInfoBox::SetText(const QString& rText)
{
    pTextLabel->setText(rText);
    FitToTexts();
}

QString NonModalInfoBox::GetButtonText() const
{
    return pButton->text();
}

void NonModalInfoBox::SetButtonText(const QString& rText)
{
    pButton->setText(rText);
    FitToTexts();
}

void NonModalInfoBox::ButtonClickedSlot()
{
    emit ButtonClickedSignal();
}
