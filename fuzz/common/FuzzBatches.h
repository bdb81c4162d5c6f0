#ifndef FUZZBATCHES_H
#define FUZZBATCHES_H

#include <QByteArray>

class OxXmlProcessor;

// Feeds a fuzzer's input to a sentence reader the way a connection does:
// in batches of iStep bytes that may end anywhere, also inside a line. What
// the reader leaves (an incomplete last line) waits for the next batch, as
// it would in a socket's buffer.
class FuzzBatches
{
public:
    static void Feed(OxXmlProcessor& rReader, const QByteArray& rInput, qsizetype iStep);
};

#endif
