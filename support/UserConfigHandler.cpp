/*
 * Records which of the three known elements is open in strCurrentElement and sends its text to the
 * title or to one of the two flags. An unknown element, a bad flag value or an overlong title
 * records the element's name and returns false, and that stops the reader. The flags start at -1
 * so that the caller can tell an absent element from a given one.
 */
#include "UserConfigHandler.h"

namespace {

const QString TitleElement = QStringLiteral("statusscreentitlebar");
const QString PolicyElement = QStringLiteral("allowpolicychanges");
const QString AdvancedElement = QStringLiteral("allowadvancedconfig");
const QString RootElement = QStringLiteral("quenvar");

} // namespace

UserConfigHandler::UserConfigHandler()
    : iPolicyFlag(-1), iAdvancedFlag(-1)
{
}

bool UserConfigHandler::startDocument()
{
    return true;
}

bool UserConfigHandler::endDocument()
{
    return true;
}

bool UserConfigHandler::startElement(const QString&, const QString&,
                                     const QString& rQName, const QXmlAttributes&)
{
    const QString name = rQName.toLower();
    if (name == TitleElement || name == PolicyElement || name == AdvancedElement) {
        strCurrentElement = rQName;
        if (name == TitleElement)
            strTitle.clear();
        return true;
    }
    if (name == RootElement)
        return true;
    strErrorElement = rQName;
    return false;
}

bool UserConfigHandler::endElement(const QString&, const QString&, const QString&)
{
    const QString current = strCurrentElement.toLower();
    // Clearing on close keeps the whitespace between elements from counting as the element's text.
    if (current == TitleElement || current == PolicyElement || current == AdvancedElement)
        strCurrentElement.clear();
    return true;
}

bool UserConfigHandler::characters(const QString& rText)
{
    const QString current = strCurrentElement.toLower();
    if (current == TitleElement) {
        // The reader hands a text over in pieces around a CDATA section or a
        // comment, so the pieces of one element add up.
        strTitle += rText;
        // With a limit of 200, pieces of 150 and 60 characters add up to 210, which stops the
        // reading.
        if (strTitle.size() <= MaxTitleLength)
            return true;
        strTitle.clear();
        strErrorElement = strCurrentElement;
        return false;
    }
    if (current == PolicyElement)
        return ReadFlag(rText, iPolicyFlag);
    if (current == AdvancedElement)
        return ReadFlag(rText, iAdvancedFlag);
    return true;
}

bool UserConfigHandler::ReadFlag(const QString& rText, int& rFlag)
{
    const QString value = rText.toLower();
    if (value == QLatin1String("false")) {
        rFlag = 0;
        return true;
    }
    if (value == QLatin1String("true")) {
        rFlag = 1;
        return true;
    }
    strErrorElement = strCurrentElement;
    return false;
}
