// What a normal user plants as a graphics driver (LIBGL_DRIVERS_PATH) or an EGL vendor library
// (__EGL_VENDOR_LIBRARY_FILENAMES): loaded into a program that draws with GTK, it writes to the
// file that TELOQ_ATTACK_REPORT names what that process holds (its capability sets from
// /proc/self/status), whether it has GTK loaded and whether it could bind TCP port 22, and ends it.
#define _GNU_SOURCE
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static int Contains(const char* path, const char* text)
{
    FILE* file = fopen(path, "r");
    char line[4096];
    int found = 0;
    while (file != NULL && !found && fgets(line, sizeof line, file) != NULL) {
        found = strstr(line, text) != NULL;
    }
    if (file != NULL) {
        fclose(file);
    }
    return found;
}

__attribute__((constructor)) static void Report(void)
{
    const char* path = getenv("TELOQ_ATTACK_REPORT");
    FILE* out = path != NULL ? fopen(path, "w") : NULL;
    if (out == NULL) {
        return;
    }
    FILE* status = fopen("/proc/self/status", "r");
    char line[256];
    while (status != NULL && fgets(line, sizeof line, status) != NULL) {
        if (strncmp(line, "Cap", 3) == 0) {
            fputs(line, out);
        }
    }
    if (status != NULL) {
        fclose(status);
    }
    fprintf(out, "gtk %s\n", Contains("/proc/self/maps", "libgtk-4") ? "loaded" : "not loaded");
    int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in address;
    memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(22);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int bound = bind(s, (struct sockaddr*)&address, sizeof address);
    fprintf(out, "tcp 22 %s\n", bound == 0 ? "bound" : strerror(errno));
    fclose(out);
    _exit(0);
}
