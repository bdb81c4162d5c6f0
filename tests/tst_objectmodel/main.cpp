/*
 * Runs the six object-model test groups in turn under one QCoreApplication and adds up their
 * return values. The process exits with 0 only when that sum is zero, and with 1 otherwise.
 */
#include <QCoreApplication>
#include <QTest>

int RunXmlFormTests(int argc, char** argv);
int RunBlobTests(int argc, char** argv);
int RunContainerTests(int argc, char** argv);
int RunLayoutTests(int argc, char** argv);
int RunLimitTests(int argc, char** argv);
int RunAttributeTableTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    failures += RunXmlFormTests(argc, argv);
    failures += RunBlobTests(argc, argv);
    failures += RunContainerTests(argc, argv);
    failures += RunLayoutTests(argc, argv);
    failures += RunLimitTests(argc, argv);
    failures += RunAttributeTableTests(argc, argv);
    return failures == 0 ? 0 : 1;
}
