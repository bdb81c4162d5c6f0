/*
 * Keeps one process-wide handler in a function-local static, which SetHandler replaces and Ask
 * calls; with no handler installed, Ask answers false.
 */
#include "OxConfirmHook.h"

namespace {

OxConfirmHook::Handler& CurrentHandler()
{
    static OxConfirmHook::Handler handler;
    return handler;
}

} // namespace

void OxConfirmHook::SetHandler(Handler handler)
{
    CurrentHandler() = std::move(handler);
}

bool OxConfirmHook::Ask(const QString& rCaption, const QString& rText)
{
    const Handler& handler = CurrentHandler();
    if (!handler)
        return false;
    return handler(rCaption, rText);
}
