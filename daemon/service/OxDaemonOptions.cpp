/*
 * Turns the daemon's command line into OxDaemonOptions and warnings, all from one table of known
 * words. Parse sets fields for the options it knows and reads each value from the next word; a
 * missing or non-numeric value reads as 0. It then passes the words after argv[0] to CheckWords,
 * which warns about those values. FindUnknownWord separately reports the first word that is
 * neither a known option nor a value, and IsHelpRequest looks only at the first word.
 */
#include "OxDaemonOptions.h"

#include <cstring>

namespace {

// Text values are never checked as numbers, and None options take no value.
enum class ValueKind { None, Unsigned, Signed, Text };

struct KnownOption
{
    const char* pName;
    ValueKind eValue;
};

// Every word the daemon reads after its command; "-mode" and "-full-close"
// are main's, the others the service body's.
constexpr KnownOption kKnownOptions[] = {
    {"-num-devices-to-scan", ValueKind::Unsigned},
    {"-polling-time", ValueKind::Signed},
    {"-num-skip-cycles", ValueKind::Signed},
    {"-show-debug", ValueKind::None},
    {"-use-HLBA", ValueKind::None},
    {"-mode", ValueKind::Text},
    {"-full-close", ValueKind::None},
};

const KnownOption* FindOption(const QString& rWord)
{
    for (const KnownOption& rOption : kKnownOptions) {
        if (rWord == QLatin1String(rOption.pName))
            return &rOption;
    }
    return nullptr;
}

// Past the last word this gives an empty string, which reads as 0.
QString ValueAfter(int argc, char** argv, int i)
{
    return i + 1 < argc ? QString::fromLocal8Bit(argv[i + 1]) : QString();
}

} // namespace

OxDaemonOptions OxDaemonOptions::Parse(int argc, char** argv)
{
    OxDaemonOptions options;
    for (int i = 0; i < argc; ++i) {
        const char* pArgument = argv[i];
        // "-mode" and "-full-close" are in the table but left to main, so Parse sets nothing for
        // them.
        if (std::strcmp(pArgument, "-num-devices-to-scan") == 0) {
            options.bNumDevicesGiven = true;
            // The flag is set even when the value is missing or not a number. For example,
            // "-num-devices-to-scan x" gives true and 0.
            options.uiNumDevicesToScan = ValueAfter(argc, argv, i).toUInt();
        } else if (std::strcmp(pArgument, "-polling-time") == 0) {
            options.iPollingTime = ValueAfter(argc, argv, i).toInt();
        } else if (std::strcmp(pArgument, "-num-skip-cycles") == 0) {
            options.iSkipCycles = ValueAfter(argc, argv, i).toInt();
        } else if (std::strcmp(pArgument, "-show-debug") == 0) {
            options.bShowDebug = true;
        } else if (std::strcmp(pArgument, "-use-HLBA") == 0) {
            options.bUseHLBA = true;
        }
    }
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    options.Warnings = CheckWords(words);
    return options;
}

QString OxDaemonOptions::FindUnknownWord(const QStringList& rWords)
{
    // The word after an option that takes a value is that value, whatever
    // it looks like; the walk of Parse compares it with the option names too.
    bool bIsValue = false;
    for (const QString& rWord : rWords) {
        const KnownOption* pOption = FindOption(rWord);
        // A word that is not an option counts only right after an option taking a value. For
        // example, "-polling-time -5" passes, while a lone "foo" gives "follows no option that
        // takes a value".
        if (!pOption && !bIsValue) {
            if (rWord.startsWith(QLatin1Char('-')))
                return QStringLiteral("unknown option \"%1\"").arg(rWord);
            return QStringLiteral("\"%1\" follows no option that takes a value").arg(rWord);
        }
        // A value word resets the flag, since it is no option, so two words in a row cannot both
        // be values.
        bIsValue = pOption && pOption->eValue != ValueKind::None;
    }
    return QString();
}

QStringList OxDaemonOptions::CheckWords(const QStringList& rWords)
{
    QStringList warnings;
    for (int i = 0; i < rWords.size(); ++i) {
        const KnownOption* pOption = FindOption(rWords[i]);
        // Flags and text values have nothing to check.
        if (!pOption || pOption->eValue == ValueKind::None || pOption->eValue == ValueKind::Text)
            continue;
        const QString name = QString::fromLatin1(pOption->pName);
        // For example, a trailing "-polling-time" gives "-polling-time has no value; it reads as
        // 0".
        if (i + 1 >= rWords.size()) {
            warnings << QStringLiteral("%1 has no value; it reads as 0").arg(name);
            continue;
        }
        const QString& rValue = rWords[i + 1];
        bool ok = false;
        // Only ok matters here, so the parsed value is dropped.
        if (pOption->eValue == ValueKind::Unsigned)
            rValue.toUInt(&ok);
        else
            rValue.toInt(&ok);
        if (!ok)
            warnings << QStringLiteral("%1: \"%2\" is not a number; it reads as 0").arg(name, rValue);
    }
    return warnings;
}

bool OxDaemonOptions::IsHelpRequest(int argc, char** argv)
{
    // Only the first word after the program name is looked at, so "-x -h" is no help request.
    if (argc < 2)
        return false;
    const char* pFirst = argv[1];
    return std::strcmp(pFirst, "-h") == 0 || std::strcmp(pFirst, "-help") == 0
           || std::strcmp(pFirst, "--help") == 0;
}
