#include <QCoreApplication>
#include <QTest>

#include <memory>
#include <vector>

QObject* MakeRoundTripTests();
QObject* MakeFramingTests();
QObject* MakeAttachmentTests();
QObject* MakeMalformedInputTests();
QObject* MakeHostileInputTests();

namespace {

// Whether the test object has a test function of that name (a data tag
// may follow after a colon).
bool HasTestFunction(const QObject& rTests, const QByteArray& rArgument)
{
    const QByteArray name = rArgument.split(':').first() + "()";
    return rTests.metaObject()->indexOfMethod(name.constData()) >= 0;
}

// Runs one test object with the options of the command line and those of
// the named test functions that it has; none of them: it is skipped.
int Run(QObject& rTests, int argc, char** argv)
{
    std::vector<char*> args{argv[0]};
    bool bNamed = false;
    bool bOwnNamed = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument.startsWith('-')) {
            args.push_back(argv[i]);
            // Options with a value take the next argument along.
            if ((argument == "-o" || argument == "-maxwarnings" || argument == "-eventdelay"
                 || argument == "-keydelay" || argument == "-mousedelay")
                && i + 1 < argc)
                args.push_back(argv[++i]);
            continue;
        }
        bNamed = true;
        if (HasTestFunction(rTests, argument)) {
            bOwnNamed = true;
            args.push_back(argv[i]);
        }
    }
    if (bNamed && !bOwnNamed)
        return 0;
    return QTest::qExec(&rTests, int(args.size()), args.data());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failures = 0;
    for (QObject* (*make)() : {MakeRoundTripTests, MakeFramingTests, MakeAttachmentTests,
                               MakeMalformedInputTests, MakeHostileInputTests}) {
        std::unique_ptr<QObject> tests(make());
        failures += Run(*tests, argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
