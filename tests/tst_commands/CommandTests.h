#ifndef COMMANDTESTS_H
#define COMMANDTESTS_H

#include <QString>

class OxObject;

// Each group of command tests runs as its own Qt Test object; main runs
// them one after the other.
int RunWireFormTests(int argc, char** argv);
int RunExecutionTests(int argc, char** argv);
int RunFirmwareTests(int argc, char** argv);
int RunPeekPokeTests(int argc, char** argv);
int RunPasswordTests(int argc, char** argv);
int RunNotifyTests(int argc, char** argv);

// Reads one sentence through the system's XML reader; null when the reader
// announced nothing or reported an error. The caller owns the object.
OxObject* ReadSentence(const QString& rText);
// The object's XML as its writer produces it.
QString WriteToText(OxObject* pObject);

#endif
