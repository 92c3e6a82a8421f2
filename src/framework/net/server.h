#pragma once

#include <cstdint>
#include <memory>
#include <system_error>

#include "framework/lua/lua_object.h"
#include "framework/net/net_declarations.h"

// Listens on a local TCP port for scripts and accepts clients one at a time;
// each accepted client is a Connection a script can hand to a Protocol.
// Accepts complete inside Connection::poll on the Lua thread.
class Server : public LuaObject
{
public:
    // Throws std::system_error when the port cannot be opened.
    explicit Server(int port);
    ~Server() override;

    // Null, with the failure logged, when the port cannot be opened.
    static ServerPtr create(int port);

    void acceptNext();
    void close();
    bool isOpen() const { return m_isOpen; }

    // The port actually bound (the system's choice for port 0).
    uint16_t getLocalPort() const;

protected:
    // Base: fires the Lua field "onAccept" (connection, message, code).
    virtual void onAccept(const ConnectionPtr& connection, const std::error_code& error);

private:
    struct Impl;

    void callLuaOnAccept(const ConnectionPtr& connection, const std::error_code& error);

    bool m_isOpen = true;
    std::unique_ptr<Impl> m_impl;
};
