#include <optional>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include "framework/net/http_byte_stream.h"
#include "http_test_helpers.h"

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using ErrorCode = boost::system::error_code;

tcp::resolver::results_type loopbackEndpoints(const std::vector<int>& ports)
{
    std::vector<tcp::endpoint> endpoints;
    for (const int port : ports)
        endpoints.emplace_back(net::ip::address_v4::loopback(), static_cast<uint16_t>(port));
    return tcp::resolver::results_type::create(endpoints.begin(), endpoints.end(), "127.0.0.1", "");
}

// The outcome of one connect to the loopback ports, in order; closeAtOnce
// closes the stream before the loop gets to run.
ErrorCode connectTo(const std::vector<int>& ports, bool closeAtOnce = false)
{
    net::io_context io;
    HttpByteStream stream(io, nullptr);
    std::optional<ErrorCode> outcome;
    int completions = 0;
    stream.asyncConnect(loopbackEndpoints(ports), [&](const ErrorCode& ec, size_t) {
        outcome = ec;
        ++completions;
    });
    if (closeAtOnce)
        stream.close();
    io.run_for(std::chrono::seconds(5));
    EXPECT_EQ(completions, 1);
    return outcome.value_or(net::error::timed_out);
}

} // namespace

TEST(HttpByteStreamTest, ConnectsToTheFirstEndpointThatTakesTheConnection)
{
    RawTcpServer listening([](int) {});
    const int closed = RawTcpServer([](int) {}).port();

    EXPECT_EQ(connectTo({closed, listening.port()}), ErrorCode());
    EXPECT_EQ(connectTo({listening.port(), closed}), ErrorCode());
    EXPECT_EQ(connectTo({closed, closed}), net::error::connection_refused);
    EXPECT_EQ(connectTo({}), net::error::not_found);
    // A close ends the attempt instead of moving on to the next endpoint.
    EXPECT_EQ(connectTo({listening.port(), listening.port()}, true), net::error::operation_aborted);
}
