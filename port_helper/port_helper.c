// teloq-port-helper: binds one UDP socket to a TFTP port (69 to 168) for the upgrade tool and hands
// it back. The Debian package grants this program, and only it, cap_net_bind_service; the tool,
// which loads terminal and desktop libraries, holds no capability and asks here for each port it
// tries. Whoever runs the helper controls its environment, arguments and standard input, and gets
// the socket: so it trusts none of them, keeps the capability effective only around bind(), gives
// out no port that the system's services list names for another UDP service, and ends after one
// request.
//
// The request, one message on standard input (one end of an AF_UNIX SOCK_SEQPACKET socket pair):
//     udp 192.168.1.20 69
// The reply, one message: "bound ADDRESS:PORT" with the socket as SCM_RIGHTS, or a refusal
//     in-use UDP port 69 on 192.168.1.20 is in use
//     service UDP port 123 belongs to ntp in /etc/services
//     no-right UDP port 69: Permission denied (this helper lacks cap_net_bind_service)
//     refused only UDP sockets are given out, not "tcp"
// Exit status: 0 bound and handed back, 1 refused (the reason in the reply), 2 no usable socket pair
// or arguments (the reason on standard error).
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

enum { FirstPort = 69, LastPort = 168, RequestLimit = 64, WaitSeconds = 10 };

// The services list read here, a fixed path: nothing from the caller chooses it.
static const char ServicesFile[] = "/etc/services";
static const char OwnService[] = "tftp";

// Sets the process's capabilities: none, or cap_net_bind_service permitted (and effective when
// asked). 0 on success. A process can always lower its own sets.
static int SetCapabilities(int permitted, int effective)
{
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3];
    memset(data, 0, sizeof data);
    if (permitted) {
        data[0].permitted = CAP_TO_MASK(CAP_NET_BIND_SERVICE);
    }
    if (effective) {
        data[0].effective = CAP_TO_MASK(CAP_NET_BIND_SERVICE);
    }
    return (int)syscall(SYS_capset, &header, data);
}

static int SocketOption(int fd, int option)
{
    int value = -1;
    socklen_t size = sizeof value;
    return getsockopt(fd, SOL_SOCKET, option, &value, &size) == 0 ? value : -1;
}

// Sends the reply, with the socket when fd >= 0, and ends; the capability is gone before.
static void Reply(int fd, const char* text)
{
    SetCapabilities(0, 0);
    union {
        struct cmsghdr header;
        char bytes[CMSG_SPACE(sizeof(int))];
    } control;
    struct iovec part = {(void*)text, strlen(text)};
    struct msghdr message = {0};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (fd >= 0) {
        memset(&control, 0, sizeof control);
        message.msg_control = control.bytes;
        message.msg_controllen = sizeof control.bytes;
        struct cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        memcpy(CMSG_DATA(header), &fd, sizeof fd);
    }
    int sent = sendmsg(STDIN_FILENO, &message, MSG_NOSIGNAL) >= 0;
    exit(fd >= 0 && sent ? 0 : 1);
}

// A refusal: a keyword the tool reads, then the reason for a person.
static void Refuse(const char* keyword, const char* reason)
{
    char text[256];
    snprintf(text, sizeof text, "%s %s", keyword, reason);
    Reply(-1, text);
}

// The port as the request writes it: 1 to 5 decimal digits, no sign, no space; -1 otherwise.
static long ParsePort(const char* text)
{
    size_t length = strlen(text);
    if (length == 0 || length > 5 || strspn(text, "0123456789") != length) {
        return -1;
    }
    return strtol(text, NULL, 10);
}

// Whether the address (network order) is 0 or one of this PC's interface addresses.
static int OwnAddress(struct in_addr address)
{
    if (address.s_addr == htonl(INADDR_ANY)) {
        return 1;
    }
    struct ifaddrs* list = NULL;
    if (getifaddrs(&list) != 0) {
        return 0;
    }
    int found = 0;
    for (struct ifaddrs* entry = list; entry != NULL && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr != NULL && entry->ifa_addr->sa_family == AF_INET) {
            found = ((const struct sockaddr_in*)entry->ifa_addr)->sin_addr.s_addr == address.s_addr;
        }
    }
    freeifaddrs(list);
    return found;
}

// The services list's answer for a UDP port: 0 when no service other than tftp has it, 1 when one
// has (its name in owner), -1 when the list cannot be read or names no UDP service at all, so that
// a missing list gives out no port rather than every one.
//     ntp             123/udp                         # Network Time Protocol
static int OtherServicePort(long port, char* owner, size_t ownerSize)
{
    FILE* file = fopen(ServicesFile, "re");
    if (file == NULL) {
        return -1;
    }
    char line[512];
    int udpEntries = 0;
    int taken = 0;
    while (!taken && fgets(line, sizeof line, file) != NULL) {
        line[strcspn(line, "#\n")] = '\0';
        char* rest = NULL;
        char* name = strtok_r(line, " \t", &rest);
        char* where = strtok_r(NULL, " \t", &rest);
        if (name == NULL || where == NULL) {
            continue;
        }
        char* slash = strchr(where, '/');
        if (slash == NULL || strcmp(slash + 1, "udp") != 0) {
            continue;
        }
        *slash = '\0';
        ++udpEntries;
        if (ParsePort(where) != port) {
            continue;
        }
        // The entry's name and aliases: tftp's own entry gives the port out.
        int own = strcmp(name, OwnService) == 0;
        for (char* alias = strtok_r(NULL, " \t", &rest); alias != NULL; alias = strtok_r(NULL, " \t", &rest)) {
            own = own || strcmp(alias, OwnService) == 0;
        }
        if (!own) {
            snprintf(owner, ownerSize, "%s", name);
            taken = 1;
        }
    }
    fclose(file);
    return taken ? 1 : (udpEntries == 0 ? -1 : 0);
}

// A closed standard stream would be the next descriptor opened, and the bound socket could land
// on it: each gets /dev/null (standard input, which must be the socket pair, is then refused).
static void OpenStandardStreams(void)
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            int null = open("/dev/null", O_RDWR);
            if (null != fd) {
                _exit(2);
            }
        }
    }
}

int main(int argc, char** argv)
{
    (void)argv;
    // First, before anything reads them: no variable of the caller's reaches the C library, and the
    // capability stays permitted but not effective until bind().
    clearenv();
    OpenStandardStreams();
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    if (SetCapabilities(1, 0) != 0) {
        SetCapabilities(0, 0);
    }

    if (argc != 1) {
        fputs("teloq-port-helper: takes no arguments: teloq-upgrade runs it with a request on standard input\n",
              stderr);
        return 2;
    }
    if (SocketOption(STDIN_FILENO, SO_DOMAIN) != AF_UNIX || SocketOption(STDIN_FILENO, SO_TYPE) != SOCK_SEQPACKET) {
        fputs("teloq-port-helper: standard input is not an AF_UNIX SOCK_SEQPACKET socket pair\n", stderr);
        return 2;
    }
    // A caller that never asks does not keep the helper waiting.
    struct timeval wait = {WaitSeconds, 0};
    setsockopt(STDIN_FILENO, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

    // The request: one message, whole; descriptors sent with it are not taken.
    char request[RequestLimit + 1];
    struct iovec part = {request, RequestLimit};
    struct msghdr message = {0};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    ssize_t length = recvmsg(STDIN_FILENO, &message, MSG_CMSG_CLOEXEC);
    if (length <= 0) {
        fputs("teloq-port-helper: no request came\n", stderr);
        return 2;
    }
    if ((message.msg_flags & MSG_TRUNC) != 0) {
        Refuse("refused", "the request is longer than \"udp A.B.C.D PORT\"");
    }
    request[length] = '\0';
    if (request[length - 1] == '\n') {
        request[--length] = '\0';
    }
    if (strlen(request) != (size_t)length) {
        Refuse("refused", "the request holds a NUL byte");
    }

    // "udp A.B.C.D PORT", single spaces.
    char* rest = request;
    const char* protocol = strsep(&rest, " ");
    const char* addressText = strsep(&rest, " ");
    const char* portText = strsep(&rest, " ");
    if (strcmp(protocol, "udp") != 0) {
        Refuse("refused", "only UDP sockets are given out");
    }
    long port = portText == NULL || rest != NULL ? -1 : ParsePort(portText);
    if (port < 0) {
        Refuse("refused", "the request is not \"udp A.B.C.D PORT\"");
    }
    if (port < FirstPort || port > LastPort) {
        char reason[96];
        snprintf(reason, sizeof reason, "UDP port %ld is not a TFTP port of this tool (69 to 168)", port);
        Refuse("refused", reason);
    }
    struct in_addr address;
    if (inet_pton(AF_INET, addressText, &address) != 1) {
        Refuse("refused", "the address is not A.B.C.D");
    }
    char addressShown[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, addressShown, sizeof addressShown);
    if (!OwnAddress(address)) {
        char reason[96];
        snprintf(reason, sizeof reason, "%s is not an address of this PC", addressShown);
        Refuse("refused", reason);
    }
    char owner[64] = "";
    int service = OtherServicePort(port, owner, sizeof owner);
    if (service != 0) {
        char reason[160];
        if (service < 0) {
            snprintf(reason, sizeof reason, "%s lists no UDP service or cannot be read: no port is given out",
                     ServicesFile);
            Refuse("refused", reason);
        }
        snprintf(reason, sizeof reason, "UDP port %ld belongs to %s in %s", port, owner, ServicesFile);
        Refuse("service", reason);
    }

    // The bind, the one step that needs the capability; it is gone for good right after.
    int bound = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (bound < 0) {
        char reason[96];
        snprintf(reason, sizeof reason, "no UDP socket: %s", strerror(errno));
        Refuse("refused", reason);
    }
    struct sockaddr_in local;
    memset(&local, 0, sizeof local);
    local.sin_family = AF_INET;
    local.sin_port = htons((unsigned short)port);
    local.sin_addr = address;
    SetCapabilities(1, 1);
    int result = bind(bound, (const struct sockaddr*)&local, sizeof local);
    int error = errno;
    if (SetCapabilities(0, 0) != 0) {
        close(bound);
        Refuse("refused", "the capability could not be dropped after the bind");
    }
    if (result != 0) {
        char reason[160];
        if (error == EADDRINUSE) {
            snprintf(reason, sizeof reason, "UDP port %ld on %s is in use", port, addressShown);
            Refuse("in-use", reason);
        }
        snprintf(reason, sizeof reason, "UDP port %ld: %s%s", port, strerror(error),
                 error == EACCES ? " (this helper lacks cap_net_bind_service)" : "");
        Refuse(error == EACCES ? "no-right" : "refused", reason);
    }
    char text[64];
    snprintf(text, sizeof text, "bound %s:%ld", addressShown, port);
    Reply(bound, text);
}
