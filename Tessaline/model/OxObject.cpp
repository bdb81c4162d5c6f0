/*
 * Defaults shared by every model object and command: not a command, and attribute and sub-element
 * reading that accepts everything and stores nothing.
 */
#include "OxObject.h"

OxObject::~OxObject() = default;

bool OxObject::IsCommand() const
{
    return false;
}

bool OxObject::SetModified(bool bFlag)
{
    if (bFlag == Modified)
        return false;
    Modified = bFlag;
    return true;
}

OxObject* OxObject::GetSelf()
{
    return this;
}

bool OxObject::ReadAttributes(const QXmlAttributes&)
{
    return true;
}

bool OxObject::StartSubElement(const QString&, const QXmlAttributes&)
{
    return true;
}
