#ifndef GUIWAITCURSOR_H
#define GUIWAITCURSOR_H

// The application's wait cursor while a request to the daemon is outstanding.
// Qt stacks override cursors; requests here share one level, so a second
// request before the answer does not leave a cursor behind once the first
// message arrives. Destroying the object ends a cursor it still shows.
class guiWaitCursor
{
public:
    guiWaitCursor() = default;
    guiWaitCursor(const guiWaitCursor&) = delete;
    guiWaitCursor& operator=(const guiWaitCursor&) = delete;
    ~guiWaitCursor();

    void Show();
    void End();
    bool IsShown() const { return bShown; }

private:
    bool bShown = false;
};

#endif
