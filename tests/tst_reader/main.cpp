#include <QCoreApplication>

int RunRoundTripTests(int argc, char** argv);
int RunFramingTests(int argc, char** argv);
int RunAttachmentTests(int argc, char** argv);
int RunMalformedInputTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    failures += RunRoundTripTests(argc, argv);
    failures += RunFramingTests(argc, argv);
    failures += RunAttachmentTests(argc, argv);
    failures += RunMalformedInputTests(argc, argv);
    return failures == 0 ? 0 : 1;
}
