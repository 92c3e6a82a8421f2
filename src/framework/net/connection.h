#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>
#include <vector>

#include "framework/lua/lua_object.h"
#include "framework/net/net_declarations.h"

// One TCP stream to a game server, or one client accepted by a Server. It
// resolves, connects, writes and reads exactly what its user asks for, each
// step asynchronous and under a deadline. Every completion and callback runs
// inside Connection::poll on the Lua thread; nothing here is locked.
//
// Writes are coalesced into one buffer that a zero-delay flush hands to the
// socket. Only one write is in flight at a time: output that arrives while
// one is being written waits in the next buffer and goes out when it
// completes, so the bytes of two writes never interleave.
class Connection : public LuaObject
{
public:
    using ConnectCallback = std::function<void()>;
    using ErrorCallback = std::function<void(const std::error_code&)>;
    using RecvCallback = std::function<void(uint8_t*, uint16_t)>;

    // Upper bound of readSome and readUntil: a count must fit 16 bits.
    static constexpr size_t MaxReadSize = 65535;

    Connection();
    ~Connection() override;

    // One non-blocking pass over the shared event loop.
    static void poll();
    // Stops the event loop and empties the output buffer pool.
    static void terminate();

    // Deadlines of every connection made afterwards, in milliseconds (30 s by
    // default). Tests shorten them.
    static void setTimeouts(int64_t connectMs, int64_t readMs, int64_t writeMs);

    void connect(std::string_view host, uint16_t port, ConnectCallback connectCallback);
    void setErrorCallback(ErrorCallback errorCallback) { m_errorCallback = std::move(errorCallback); }

    void write(const uint8_t* bytes, size_t size);
    // At most one read is outstanding: a request made while one is in
    // flight is logged and ignored, since both would fill the same buffer.
    void read(uint16_t bytes, RecvCallback callback);
    void readUntil(std::string_view delimiter, RecvCallback callback);
    void readSome(RecvCallback callback);
    bool isReading() const { return m_reading; }

    void close();

    uint32_t getIp();
    bool isConnected() const { return m_connected; }
    bool isConnecting() const { return m_connecting; }
    int64_t getElapsedTicks() const;
    const std::error_code& getError() const { return m_error; }

    // Output collected and not yet handed to the socket, in bytes.
    size_t pendingOutput() const;
    // Bytes of the current read() that have arrived: after a failure, the
    // part of the read it cut short.
    size_t bytesReadSoFar() const;
    // Asynchronous writes started so far; coalescing shows in this count.
    uint64_t writesStarted() const { return m_writesStarted; }

    struct Impl;
    Impl& impl() { return *m_impl; }

private:
    friend class Server;

    using OutputBuffer = std::vector<uint8_t>;

    void armReadTimer(int64_t ms);
    bool beginRead(RecvCallback& callback);
    void onResolve(const std::error_code& error);
    void onConnect(const std::error_code& error);
    void onCanWrite(const std::error_code& error);
    void internalWrite();
    void onWrite(const std::error_code& error, const std::shared_ptr<OutputBuffer>& buffer);
    void onRecv(const std::error_code& error, size_t bytes);
    void onReadTimeout(const std::error_code& error, uint64_t generation);
    void onWriteTimeout(const std::error_code& error, uint64_t generation);
    void handleError(const std::error_code& error);
    void finishLingering();
    ConnectionPtr self() { return std::static_pointer_cast<Connection>(shared_from_this()); }

    ConnectCallback m_connectCallback;
    ErrorCallback m_errorCallback;
    RecvCallback m_recvCallback;
    std::unique_ptr<Impl> m_impl;
    bool m_connected = false;
    bool m_connecting = false;
    bool m_writing = false;
    // A read was started and its completion has not run yet (it stays set
    // after close until the cancelled completion arrives).
    bool m_reading = false;
    // Closed by its user while a write was still going out: the socket stays
    // open until the output is written or the write deadline passes.
    bool m_lingering = false;
    std::error_code m_error;
    int64_t m_activityStamp = 0;
    uint64_t m_writesStarted = 0;
    // Bumped by every read-timer arming and every completion it guards, so a
    // deadline that expired just before its operation completed is ignored.
    uint64_t m_readGeneration = 0;
};
