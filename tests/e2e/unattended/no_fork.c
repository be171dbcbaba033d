/* Preloaded into a program (LD_PRELOAD): every fork() fails as it does when the process limit is
   reached. */
#include <errno.h>
#include <sys/types.h>
#include <unistd.h>

pid_t fork(void)
{
    errno = EAGAIN;
    return -1;
}
