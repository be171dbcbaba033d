// The port helper's client: runs the helper with one end of a socket pair as its standard input,
// sends the request, and takes the bound socket from the reply (SCM_RIGHTS).
#include "platform/port_helper.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/system.h"

const char* const InstalledPortHelperPath = TELOQ_INSTALLED_PORT_HELPER;

namespace {

// Written by UsePortHelper (the start, before the system's threads; tests), and cleared by
// BindThroughPortHelper once the helper has shown it cannot give a port; read by the latter.
std::atomic<const char*> portHelper{nullptr};

// How long a reply may take: the helper answers at once, so this only ends a helper gone wrong.
constexpr int ReplyWaitSeconds = 10;

// The helper run with 'theirs' as its standard input, nothing else of this process and an empty
// environment; its pid, or -1.
pid_t SpawnHelper(const char* path, int theirs)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, theirs, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    char name[] = "teloq-port-helper";
    char* argv[] = {name, nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    int error = posix_spawn(&pid, path, &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Receives the reply's text; the descriptor that came with it, or -1.
int ReceiveReply(int ours, char* text, std::size_t size)
{
    union {
        cmsghdr header;
        char bytes[CMSG_SPACE(sizeof(int))];
    } control{};
    iovec part{text, size - 1};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;
    ssize_t length = recvmsg(ours, &message, MSG_CMSG_CLOEXEC);
    text[length > 0 ? length : 0] = '\0';
    int fd = -1;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS &&
            header->cmsg_len == CMSG_LEN(sizeof(int))) {
            std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
        }
    }
    return fd;
}

int SocketOption(int s, int option)
{
    int value = -1;
    socklen_t size = sizeof value;
    return getsockopt(s, SOL_SOCKET, option, &value, &size) == 0 ? value : -1;
}

// Whether fd is an IPv4 UDP socket bound to address:port (host order).
bool BoundAsAsked(int fd, std::uint32_t address, std::uint16_t port)
{
    sockaddr_in local{};
    socklen_t size = sizeof local;
    return SocketOption(fd, SO_DOMAIN) == AF_INET && SocketOption(fd, SO_TYPE) == SOCK_DGRAM &&
           getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0 && size == sizeof local &&
           ntohl(local.sin_addr.s_addr) == address && ntohs(local.sin_port) == port;
}

bool StartsWith(const char* text, const char* word)
{
    std::size_t length = std::strlen(word);
    return std::strncmp(text, word, length) == 0 && (text[length] == ' ' || text[length] == '\0');
}

}  // namespace

PortHelperReply AskPortHelper(const char* path, const std::string& request)
{
    PortHelperReply reply;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        reply.text = std::string("no-right no socket pair: ") + std::strerror(errno);
        return reply;
    }
    pid_t pid = SpawnHelper(path, pair[1]);
    close(pair[1]);
    char text[256] = "";
    if (pid > 0) {
        timeval wait{ReplyWaitSeconds, 0};
        setsockopt(pair[0], SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        if (send(pair[0], request.data(), request.size(), MSG_NOSIGNAL) >= 0) {
            reply.fd = ReceiveReply(pair[0], text, sizeof text);
        }
        int status = 0;
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
            reply.status = WEXITSTATUS(status);
        }
        reply.text = text[0] != '\0' ? text : "no-right no reply from the helper";
    } else {
        reply.text = std::string("no-right ") + path + " cannot be run";
    }
    close(pair[0]);
    return reply;
}

int PortFromHelper(const char* path, std::uint32_t address, std::uint16_t port)
{
    char request[48];
    std::snprintf(request, sizeof request, "udp %u.%u.%u.%u %u", address >> 24, (address >> 16) & 255,
                  (address >> 8) & 255, address & 255, port);
    PortHelperReply reply = AskPortHelper(path, request);
    const char* text = reply.text.c_str();
    Trace("port helper: %s\n", text);
    if (StartsWith(text, "bound") && reply.fd >= 0 && BoundAsAsked(reply.fd, address, port)) {
        return reply.fd;
    }
    if (reply.fd >= 0) {
        close(reply.fd);
    }
    errno = StartsWith(text, "in-use") || StartsWith(text, "service") ? EADDRINUSE
            : StartsWith(text, "refused")                             ? EINVAL
                                                                      : EACCES;
    return -1;
}

void UsePortHelper(const char* path)
{
    portHelper.store(path);
}

int BindThroughPortHelper(int s, std::uint32_t address, std::uint16_t port)
{
    const char* path = portHelper.load();
    if (path == nullptr || SocketOption(s, SO_DOMAIN) != AF_INET || SocketOption(s, SO_TYPE) != SOCK_DGRAM) {
        errno = EACCES;
        return -1;
    }
    int bound = PortFromHelper(path, address, port);
    if (bound < 0) {
        // A helper without the right refuses every port alike: it is not asked again.
        if (errno == EACCES) {
            portHelper.store(nullptr);
        }
        return -1;
    }
    // The helper's socket takes the place of s, with s's descriptor and file flags.
    int descriptorFlags = fcntl(s, F_GETFD);
    int statusFlags = fcntl(s, F_GETFL);
    if (statusFlags >= 0 && (statusFlags & O_NONBLOCK) != 0) {
        fcntl(bound, F_SETFL, fcntl(bound, F_GETFL) | O_NONBLOCK);
    }
    int placed = dup3(bound, s, descriptorFlags >= 0 && (descriptorFlags & FD_CLOEXEC) != 0 ? O_CLOEXEC : 0);
    int error = errno;
    close(bound);
    errno = error;
    return placed == s ? 0 : -1;
}
