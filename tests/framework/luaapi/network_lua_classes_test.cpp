/*
 * Tests the network classes as scripts use them: message buffers, factories, a server on an
 * occupied port, a protocol talking to a local peer, and a failing login. The connection tests run
 * real sockets on the local machine. Their callbacks write into Lua globals, and pumpUntil polls
 * until those globals show the expected outcome. The peer in the loopback test uses blocking calls
 * on a thread of its own, while the Lua state stays on the test thread.
 */
#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include "framework/lua/lua_interface.h"
#include "framework/net/net_hooks.h"
#include "lua_api_test_helpers.h"

namespace {

using asio::ip::tcp;

class NetworkClassesTest : public LuaApiTest
{};

TEST_F(NetworkClassesTest, MessagesHoldTheirBytesAndRefuseToLeaveTheBuffer)
{
    // Numbers are stored low byte first: 513 is 2 * 256 + 1 and becomes 1 2. The string gets a
    // two-byte length, 2 0, but addBytes adds none. The negative padding adds nothing and 0x33
    // shows as 51. That makes 1 + 2 + 4 + 3 + 2 = 12 bytes, and the write position is 20 because
    // writing starts at 8.
    run(R"(
        out = OutputMessage.create()
        out:addU8(255) out:addU16(513) out:addString('ab') out:addBytes('raw')
        out:addPaddingBytes(-5, 1) out:addPaddingBytes(2, 0x33)
        bytes = { out:getBuffer():byte(1, -1) }
        inp = InputMessage.create()
        inp:setBuffer(out:getBuffer())
    )");
    EXPECT_EQ(eval("out:getMessageSize() .. ' ' .. out:getWritePos()"), "12 20");
    EXPECT_EQ(eval("table.concat(bytes, ' ')"), "255 1 2 2 0 97 98 114 97 119 51 51");
    // The bytes set are the ones already read: the message is at its end.
    EXPECT_EQ(eval("inp:getMessageSize() .. ' ' .. tostring(inp:eof()) .. ' ' .. tostring(inp:getBuffer() == out:getBuffer())"), "12 true true");

    // Each call lists a function and its arguments for pcall. The write position row needs a
    // closure because it must move the position to 65535 first, where the four bytes of addU32 no
    // longer fit.
    const struct
    {
        const char* call;
        const char* error;
    } refusals[] = {
        {"inp.getU8, inp", "InputMessage eof reached"},
        {"inp.skipBytes, inp, 1", "InputMessage eof reached"},
        {"inp.getString, inp", "InputMessage eof reached"},
        {"InputMessage.create().decryptRsa, InputMessage.create(), 100000", "InputMessage eof reached"},
        {"InputMessage.create().decryptRsa, InputMessage.create(), 0", "InputMessage eof reached"},
        {"InputMessage.create().setBuffer, InputMessage.create(), string.rep('x', 70000)", "InputMessage max buffer size reached"},
        {"(function() local m = OutputMessage.create() m:setWritePos(65535) m:addU32(1) end)", "OutputMessage max buffer size reached"},
        {"OutputMessage.create().setMessageSize, OutputMessage.create(), 65535", "OutputMessage max buffer size reached"},
        {"OutputMessage.create().addPaddingBytes, OutputMessage.create(), 70000, 0", "OutputMessage max buffer size reached"},
    };
    for (const auto& row : refusals)
        EXPECT_NE(errorOf(row.call).find(row.error), std::string::npos) << row.call << ": " << errorOf(row.call);
}

TEST_F(NetworkClassesTest, FactoriesMakeFreshObjectsOfTheirClass)
{
    EXPECT_EQ(eval("Protocol.create(1, 2, 3):getClassName() .. ' ' .. Protocol:create():getClassName()"), "Protocol Protocol");
    EXPECT_EQ(eval("InputMessage.create() ~= InputMessage.create() and LoginHttp.create() ~= LoginHttp.create()"), "true");
    EXPECT_EQ(eval("Protocol.create():getConnection()"), "nil");
    EXPECT_EQ(eval("#Protocol.create():getXteaKey()"), "4");

    // The header room follows the client version when the message is made.
    EXPECT_EQ(eval("OutputMessage.create():getWritePos()"), "8");
    // The hook is global, so the old one is put back for later tests. The check in between is an
    // EXPECT, which does not leave the function, so a failure there still reaches the restore.
    const auto version = g_netHooks.clientVersion;
    g_netHooks.clientVersion = [] { return uint16_t{1405}; };
    EXPECT_EQ(eval("OutputMessage.create():getWritePos()"), "7");
    g_netHooks.clientVersion = version;

    // A member called on nil warns and gives its default.
    EXPECT_EQ(eval("Protocol.isConnected(nil)"), "false");
    EXPECT_EQ(loggedCount("member function call skipped because the passed object is nil"), 1);
}

TEST_F(NetworkClassesTest, AServerOnABusyPortIsNil)
{
    // Port 0 lets the system choose a free port, and the acceptor keeps it occupied while the
    // script tries to open its server there.
    asio::io_context context;
    tcp::acceptor busy(context, tcp::endpoint(tcp::v4(), 0));
    const std::string port = std::to_string(busy.local_endpoint().port());
    EXPECT_EQ(eval("Server.create(" + port + ")"), "nil");
    EXPECT_EQ(loggedCount("Failed to initialize server: "), 1);
}

TEST_F(NetworkClassesTest, ALoopbackProtocolConnectsSendsReceivesAndFails)
{
    asio::io_context context;
    tcp::acceptor acceptor(context, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
    const uint16_t port = acceptor.local_endpoint().port();
    // The message is 1 + 2 + 4 + 8 bytes of numbers, a two-byte string length and the two letters
    // of hi: 19 in all. The h is therefore at index 17.
    std::array<uint8_t, 19> received{};
    std::atomic<bool> peerDone{false};
    std::thread peer([&] {
        tcp::socket socket(context);
        acceptor.accept(socket);
        asio::read(socket, asio::buffer(received));
        // The same bytes back behind a size field: the message as a peer
        // frames it without checksum or encryption.
        const std::array<uint8_t, 2> size{19, 0};
        asio::write(socket, asio::buffer(size));
        asio::write(socket, asio::buffer(received));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Closing the socket ends the recv that onRecv started again, which produces the error
        // entry the test waits for.
        socket.close();
        peerDone = true;
    });

    // The unsigned values are the largest of their widths. 2^53 is used for the 64-bit field
    // because a double holds it exactly, so the comparison after the round trip is exact.
    run(R"(
        seen = {}
        protocol = Protocol.create()
        function protocol:onConnect()
            seen[#seen + 1] = 'connect'
            local message = OutputMessage.create()
            message:addU8(255) message:addU16(65535) message:addU32(4294967295) message:addU64(2^53)
            message:addString('hi')
            self:send(message, true)
            self:recv()
        end
        function protocol:onRecv(message)
            seen[#seen + 1] = string.format('recv %d %d %.0f %s %s', message:getU8(), message:getU16(), message:getU32(),
                                            tostring(message:getU64() == 2^53), message:getString())
            self:recv()
        end
        function protocol:onError(text, code)
            seen[#seen + 1] = 'error'
        end
        protocol:connect('127.0.0.1', )" + std::to_string(port) + R"()
    )");
    EXPECT_EQ(eval("protocol:isConnecting() or protocol:isConnected()"), "true");
    const bool done = pumpUntil([&] { return eval("seen[3]") == "error"; });
    // The join comes before the ASSERT, which returns from the function on failure: destroying a
    // thread that is still joinable would end the whole program.
    peer.join();
    ASSERT_TRUE(done) << eval("table.concat(seen, ', ')");
    EXPECT_EQ(eval("table.concat(seen, ', ')"), "connect, recv 255 65535 4294967295 true hi, error");
    EXPECT_EQ(received[0], 255) << "sent as it stood";
    EXPECT_EQ(received[17], 'h');
    EXPECT_TRUE(peerDone);
}

TEST_F(NetworkClassesTest, ALoginWithoutAListenerFailsThroughEnterGameEvenWhenCollected)
{
    asio::io_context context;
    uint16_t port = 0;
    {
        // The acceptor closes at the end of this block, which leaves a port number that was just
        // free and has no listener.
        tcp::acceptor closed(context, tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), 0));
        port = closed.local_endpoint().port();
    }
    // No Lua variable keeps the LoginHttp object, so the collections may drop it while the request
    // is still under way. loginFailed has to be called all the same.
    run(R"(
        EnterGame = { loginFailed = function(id, text, code) failed = id .. ' ' .. code .. ' ' .. text end }
        LoginHttp.create():httpLogin('127.0.0.1', '/login', )" + std::to_string(port) + R"(, 'player@example.invalid', 'secret', 7, true, '')
        collectgarbage() collectgarbage()
    )");
    ASSERT_TRUE(pumpUntil([&] { return eval("failed") != "nil"; }, std::chrono::seconds(10)));
    // The 7 is the request id passed to httpLogin, handed back ahead of the error code -1.
    EXPECT_EQ(eval("failed:sub(1, 5)"), "7 -1 ");
    EXPECT_NE(eval("failed").find("Failed to connect"), std::string::npos) << eval("failed");
    EXPECT_EQ(loggedCount("secret"), 0);
}

} // namespace
