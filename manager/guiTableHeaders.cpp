/*
 * Gives both headers of a table widget bold labels drawn in white. Each header's font and palette
 * are copied, changed and set back, so their other settings stay as they were. A null table is
 * ignored.
 */
#include "guiTableHeaders.h"

#include <QHeaderView>
#include <QTableWidget>

namespace {

void SetBoldWhite(QHeaderView* pHeader)
{
    QFont font = pHeader->font();
    font.setBold(true);
    pHeader->setFont(font);
    QPalette palette = pHeader->palette();
    // Header labels are drawn in the button text colour.
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::white);
    pHeader->setPalette(palette);
}

} // namespace

void SetBoldWhiteHeaders(QTableWidget* pTable)
{
    if (!pTable)
        return;
    SetBoldWhite(pTable->horizontalHeader());
    SetBoldWhite(pTable->verticalHeader());
}
