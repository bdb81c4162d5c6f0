/*
 * Converts between command objects and their XML text for the tests. ReadSentence parses text
 * through a temporary file and the system's XML reader. WriteToText captures WriteXML's output in
 * a string.
 */
#include "CommandTests.h"

#include "OxObject.h"
#include "OxXmlProcessor.h"

#include <QTemporaryFile>
#include <QTextStream>

#include <memory>

OxObject* ReadSentence(const QString& rText)
{
    QTemporaryFile file;
    if (!file.open())
        return nullptr;
    file.write(rText.toUtf8());
    // Closed so the written bytes are in the file before the reader opens it by name; the
    // QTemporaryFile still removes it when the function returns.
    file.close();

    OxXmlProcessor reader;
    std::unique_ptr<OxObject> pResult;
    int sentences = 0;
    bool failed = false;
    QObject::connect(&reader, &OxXmlProcessor::SentenceReady, [&](OxObject* pObject) {
        ++sentences;
        pResult.reset(pObject);
    });
    QObject::connect(&reader, &OxXmlProcessor::Error, [&](int) { failed = true; });
    // Two sentences also give null; reset has already deleted the earlier object, and the
    // unique_ptr deletes the last one on return.
    if (!reader.ParseFile(file.fileName()) || failed || sentences != 1)
        return nullptr;
    return pResult.release();
}

QString WriteToText(OxObject* pObject)
{
    QString text;
    QTextStream stream(&text);
    pObject->WriteXML(stream);
    stream.flush();
    return text;
}
