#pragma once

#include <memory>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "framework/net/connection.h"
#include "framework/net/io_context.h"

// The socket side of a Connection, kept out of its header so that asio is
// compiled only where it is used.
struct Connection::Impl
{
    Impl() : readTimer(g_ioContext), writeTimer(g_ioContext), delayedWriteTimer(g_ioContext), resolver(g_ioContext), socket(g_ioContext) {}

    // Steady timers: a change of the wall clock moves no deadline.
    asio::steady_timer readTimer;
    asio::steady_timer writeTimer;
    asio::steady_timer delayedWriteTimer;
    asio::ip::tcp::resolver resolver;
    asio::ip::tcp::socket socket;
    std::shared_ptr<OutputBuffer> outputStream;
    // Received and not yet handed out.
    std::vector<uint8_t> inputStream;
    // What the receive callback is reading; kept apart from inputStream so
    // that the callback may ask for the next read while it reads.
    std::vector<uint8_t> delivered;
    // Bytes of the current read() that have arrived, counted as they come:
    // inputStream's size also counts the room a read in flight prepared.
    size_t readSoFar = 0;
};
