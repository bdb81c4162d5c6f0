#ifndef OXCONFIRMHOOK_H
#define OXCONFIRMHOOK_H

#include <QString>

#include <functional>

// The Yes/No questions of the volume policy. The policy library has no
// widgets, so the program that owns the user interface installs a handler
// (the manager shows a question box; tests give a fixed answer). Without a
// handler every question is answered No, which is the cancelling answer.
class OxConfirmHook
{
public:
    // Returns true for Yes. The caption and text are already translated.
    using Handler = std::function<bool(const QString& rCaption, const QString& rText)>;

    // Replaces the handler of the process; an empty handler removes it.
    // Like the policy itself this is used from the manager's one thread.
    static void SetHandler(Handler handler);

    static bool Ask(const QString& rCaption, const QString& rText);
};

#endif
