// HTTP replies and websocket messages as the client's HTTP service reads
// them, from a peer on 127.0.0.1 that sends the input and closes. The first
// byte's low bit picks a request (0) or a websocket session (1). For a
// request, bit 1 follows redirects (with no hop allowed, so no other host
// is ever asked), bit 2 makes it a POST and bit 3 cancels from the progress
// report once a body byte came; the rest is the reply. For a session, bit 1
// makes the rest the handshake reply itself; otherwise the peer answers the
// handshake and the rest is the frames that follow. The transfer must end
// with one report, whatever it read, soon after the peer closed.
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "framework/net/http_client.h"
#include "framework/net/http_websocket.h"
#include "fuzz_support.h"

namespace {

// One end of the transfer reported: set on the socket thread, awaited here.
struct Ending
{
    std::mutex mutex;
    std::condition_variable changed;
    int reports = 0;

    void report()
    {
        std::lock_guard lock(mutex);
        ++reports;
        changed.notify_all();
    }
    // No deadline of its own: one that never comes is libFuzzer's -timeout.
    void await()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return reports > 0; });
    }
};

int listener(uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        __builtin_trap();
    port = ntohs(address.sin_port);
    return fd;
}

// The peer's side of one connection; a client that never comes is
// libFuzzer's -timeout.
int acceptPeer(int fd)
{
    // libFuzzer's timer signal interrupts the waits here.
    int peer = -1;
    do
        peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    while (peer < 0 && errno == EINTR);
    // Each write leaves at once: a reply in two writes would otherwise wait
    // for the client's delayed acknowledgement.
    const int on = 1;
    if (peer >= 0)
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return peer;
}

// The request head the client sent, up to its empty line.
std::string readHead(int peer)
{
    std::string head;
    char buffer[2048];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd waiting{peer, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, 5000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1)
            break;
        const ssize_t got = ::recv(peer, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        head.append(buffer, static_cast<size_t>(got));
    }
    return head;
}

void sendAll(int peer, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(peer, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
}

std::string acceptKey(const std::string& head)
{
    static constexpr std::string_view Name = "Sec-WebSocket-Key:";
    const size_t at = head.find(Name);
    if (at == std::string::npos)
        return {};
    size_t start = head.find_first_not_of(' ', at + Name.size());
    const size_t end = head.find("\r\n", start);
    const std::string key = head.substr(start, end - start) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    EVP_Digest(key.data(), key.size(), digest, &digestSize, EVP_sha1(), nullptr);
    std::array<unsigned char, 64> encoded{};
    const int encodedSize = EVP_EncodeBlock(encoded.data(), digest, static_cast<int>(digestSize));
    return {reinterpret_cast<const char*>(encoded.data()), static_cast<size_t>(encodedSize)};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static uint16_t port = 0;
    static const int server = (fuzz::quietLogger(), listener(port));
    // Made once: its socket thread lives as long as the process.
    static HttpClient& client = *new HttpClient();
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const char* reply = reinterpret_cast<const char*>(data + 1);
    const size_t replySize = size - 1;
    const std::string base = "127.0.0.1:" + std::to_string(port) + "/fuzz?q=1";

    // Shared with the callbacks, which may still be leaving report() when this returns.
    const auto ending = std::make_shared<Ending>();
    HttpWebSocketPtr socket;
    if (mode & 1) {
        HttpWebSocket::Options options;
        options.url = "ws://" + base;
        options.handshakeTimeoutSeconds = 4;
        options.pingIntervalSeconds = 0;
        socket = HttpWebSocket::create(client, options, [ending](HttpWebSocket::Event&& event) {
            if (event.type == HttpWebSocket::Event::Type::Close || event.type == HttpWebSocket::Event::Type::Error)
                ending->report();
        });
        socket->start();
    } else {
        auto request = std::make_shared<HttpRequest>();
        request->url = "http://" + base;
        request->connectTimeoutSeconds = 4;
        request->transferTimeoutSeconds = 4;
        request->followRedirects = mode & 2;
        request->maxRedirects = 0;
        if (mode & 4) {
            request->verb = "POST";
            request->body = "{\"a\":1}";
        }
        const bool cancelEarly = mode & 8;
        client.queue(
            request, [cancelEarly](uint64_t received, uint64_t) { return !(cancelEarly && received > 0); },
            [ending](const HttpResponsePtr&) { ending->report(); });
    }

    const int peer = acceptPeer(server);
    if (peer < 0)
        __builtin_trap();
    const std::string head = readHead(peer);
    if ((mode & 1) && !(mode & 2)) {
        const std::string answer = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: "
                                   + acceptKey(head) + "\r\n\r\n";
        sendAll(peer, answer.data(), answer.size());
    }
    sendAll(peer, reply, replySize);
    ::shutdown(peer, SHUT_WR);
    // A client that reads on past the end must still report, once.
    ending->await();
    ::close(peer);
    socket.reset();
    {
        std::lock_guard lock(ending->mutex);
        if (ending->reports != 1)
            __builtin_trap();
    }
    return 0;
}

// Making the client reads the system's trust store, which takes seconds under
// the sanitizers on a busy machine: done here, before the first input, whose
// time limit would otherwise count it.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    LLVMFuzzerTestOneInput(nullptr, 0);
    return 0;
}
