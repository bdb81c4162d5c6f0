#ifndef GUITABLEHEADERS_H
#define GUITABLEHEADERS_H

class QTableWidget;

// The look of the headers of the manager's tables: bold white labels on the
// header's own background.
void SetBoldWhiteHeaders(QTableWidget* pTable);

#endif
