/*
 * Drops the process from root to a numbered user and checks, without blocking, whether standard
 * input has ended.
 */
#include "OtherUser.h"

#include <cstdio>
#include <cstdlib>

#include <grp.h>
#include <poll.h>
#include <unistd.h>

bool BecomeUser(const char* pUserId)
{
    const uid_t uiUser = uid_t(std::strtoul(pUserId, nullptr, 10));
    // setuid comes last, because it gives up the right to change groups.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid_t(uiUser)) != 0 || ::setuid(uiUser) != 0) {
        std::perror("becoming the other user");
        return false;
    }
    return true;
}

bool InputEnded()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (::poll(&input, 1, 0) <= 0)
        return false;
    char c = 0;
    return ::read(STDIN_FILENO, &c, 1) <= 0;
}
