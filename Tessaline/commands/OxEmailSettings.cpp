/*
 * Formats the mail settings as one line for diagnostic output.
 */
#include "OxEmailSettings.h"

QString OxEmailSettings::DescribeSettings() const
{
    return QStringLiteral("server %1:%2, from %3, to %4, cc %5")
        .arg(SMTP_Server, QString::number(SMTP_Port), FromAddress, ToAddress, CCAddress);
}
