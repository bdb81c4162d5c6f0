#ifndef FUZZBATCHES_H
#define FUZZBATCHES_H

#include <QByteArray>

#include <functional>

class OxXmlProcessor;

// Feeds a fuzzer's input to a sentence reader the way a connection does:
// in batches of iStep bytes that may end anywhere, also inside a line. What
// the reader leaves (an incomplete last line) waits for the next batch, as
// it would in a socket's buffer. rAfterBatch, when given, runs after each
// batch (to let a window handle what the batch brought).
class FuzzBatches
{
public:
    static void Feed(OxXmlProcessor& rReader, const QByteArray& rInput, qsizetype iStep,
                     const std::function<void()>& rAfterBatch = {});
};

#endif
