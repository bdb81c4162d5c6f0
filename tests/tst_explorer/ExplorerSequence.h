#ifndef EXPLORERSEQUENCE_H
#define EXPLORERSEQUENCE_H

#include <QList>
#include <QString>

#include "ExplorerStep.h"

// A sequence to play against the daemon: the boxes it starts with (their
// drives and SAFE volumes, each a mirror of two 1G halves with or without
// a hot spare), the rebuild policy, and the steps. Its text form, one item
// a line or items joined by "; ", replays it:
//
//   setup policy 1
//   setup box 0 4G,4G,4G,4G,- 0+1/4 2+3
//   pull 0:1
//   plug d2 0:1 @300
struct ExplorerSequence
{
    struct Mirror
    {
        int iFirst = 0;
        int iSecond = 1;
        int iSpare = -1;
    };
    struct Box
    {
        QString Drives = QStringLiteral("4G,4G,4G,4G,-");
        QList<Mirror> Mirrors;
    };

    quint64 uiSeed = 0;     // the seed it was made from, 0 for one written by hand
    int iPolicy = 2;
    QList<Box> Boxes;
    QList<ExplorerStep> Steps;

    // One item a line.
    QString ToText() const;
    // The items joined by "; ", for a table row.
    QString ToLine() const;
    static bool Parse(const QString& rText, ExplorerSequence& rSequence, QString& rError);
};

#endif
