// For tests run as root that need a normal user: the calling process becomes nobody.
#pragma once

#include <grp.h>
#include <unistd.h>

// Makes this process (every thread of it) nobody, without supplementary groups and so without any
// capability; false when that fails.
inline bool BecomeNobody()
{
    return setgroups(0, nullptr) == 0 && setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0;
}
