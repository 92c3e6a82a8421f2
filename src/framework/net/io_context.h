#pragma once

#include <asio/io_context.hpp>

// The one event loop of game connections and servers. It owns no thread: the
// Lua thread polls it (Connection::poll). Other threads may post onto it.
extern asio::io_context g_ioContext;
