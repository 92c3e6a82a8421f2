/*
 * Table-driven checks of small string and time helpers: splitting a URL, resolving a file name
 * against the file that mentions it, formatting the local time, and sleeping. A table row holds
 * one input and its expected result, so a new case is a new row. Bad input is pinned as well: a
 * URL that does not match yields empty parts, while a bad source path or date pattern throws a
 * string_error whose text is compared.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/stdext/exception.h"
#include "framework/stdext/path.h"
#include "framework/stdext/time.h"
#include "framework/stdext/url.h"

namespace {

TEST(Url, SplitTable)
{
    // The default port depends on the protocol exactly as written: https and wss give 443, http
    // and the upper-case HTTPS give 80. A missing protocol becomes http and a missing path becomes
    // a single slash.
    const struct { const char *url, *protocol, *host, *port, *path; } rows[] = {
        {"https://server/a/b", "https", "server", "443", "/a/b"},
        {"wss://server:8443/ws", "wss", "server", "8443", "/ws"},
        {"wss://server", "wss", "server", "443", "/"},
        {"h/x", "http", "h", "80", "/x"},
        {"HTTPS://Server/x", "HTTPS", "Server", "80", "/x"},
        {"http://host.example", "http", "host.example", "80", "/"},
        {"host:7171", "http", "host", "7171", "/"},
        {"ws://10.0.0.1:80/path?q=1#f", "ws", "10.0.0.1", "80", "/path?q=1#f"},
        {"", "", "", "", ""},
        {"ftp://host/x", "", "", "", ""},       // f is no protocol letter
        {"hhhhhh://host", "", "", "", ""},      // six letters
        {"http://", "", "", "", ""},
        {"http://host:/x", "", "", "", ""},
        {"http://host:12a", "", "", "", ""},
        {"http://ho st/", "", "", "", ""},
        {"http://host/a\nb", "", "", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.url);
        const stdext::UrlParts parts = stdext::splitUrl(row.url);
        EXPECT_EQ(parts.protocol, row.protocol);
        EXPECT_EQ(parts.host, row.host);
        EXPECT_EQ(parts.port, row.port);
        EXPECT_EQ(parts.path, row.path);
    }
    // A very long path is matched without deep recursion.
    const std::string longUrl = "http://host/" + std::string(200000, 'a');
    // The leading slash counts as part of the path: 1 + 200000.
    EXPECT_EQ(stdext::splitUrl(longUrl).path.size(), 200001u);
}

TEST(Path, ResolveTable)
{
    // A relative file is appended to the source up to and including its last slash, as plain text,
    // so ../ stays in the result. A file that starts with a slash ignores the source, even an
    // empty one.
    const struct { const char *file, *source, *resolved; } rows[] = {
        {"/x.png", "y.ksui", "/x.png"},
        {"/x.png", "", "/x.png"},
        {"a.png", "/modules/x/y.ksui", "/modules/x/a.png"},
        {"../b.png", "/modules/x/y.ksui", "/modules/x/../b.png"},
        {"a.png", "/", "/a.png"},
        {"", "/m/y.ksui", "/m/"},
        {"a.png", "dir/", "dir/a.png"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(stdext::resolve_path(row.file, row.source), row.resolved) << row.file << " in " << row.source;

    // Without a slash in the source there is no directory to join a relative file to.
    for (const char* source : {"y.ksui", ""}) {
        try {
            stdext::resolve_path("x.png", source);
            ADD_FAILURE() << "no error for " << source;
        } catch (const stdext::string_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Invalid source path '") + source + "' for file 'x.png'");
        }
    }
}

TEST(Time, FormatDateTimeUsesTheLocalTime)
{
    const std::string year = stdext::formatDateTime("%Y");
    // Asserted rather than expected, since std::stoi throws on text without digits.
    ASSERT_EQ(year.size(), 4u);
    EXPECT_GE(std::stoi(year), 2024);
    EXPECT_EQ(stdext::formatDateTime("[%%]"), "[%]");
    const std::string stamp = stdext::formatDateTime("%Y-%m-%d %H:%M:%S");
    EXPECT_EQ(stamp.size(), 19u);
    // Plain characters come out unchanged, so the pattern's length is the result's: 127 still
    // fits, 128 below does not. An empty pattern is an error too, not an empty result.
    EXPECT_EQ(stdext::formatDateTime(std::string(127, 'x')), std::string(127, 'x'));

    for (const std::string& pattern : {std::string(), std::string(128, 'x')}) {
        try {
            stdext::formatDateTime(pattern);
            ADD_FAILURE() << "no error for a pattern of " << pattern.size();
        } catch (const stdext::string_error& e) {
            EXPECT_STREQ(e.what(), "Failed to format date-time string");
        }
    }
}

TEST(Time, SleepsReturnAtOnceForNoDuration)
{
    const int64_t before = stdext::micros();
    stdext::millisleep(0);
    stdext::millisleep(-5);
    stdext::microsleep(0);
    stdext::microsleep(-1);
    EXPECT_LT(stdext::micros() - before, 1000000); // generous: only a real sleep would come near
    const int64_t start = stdext::millis();
    stdext::millisleep(20);
    EXPECT_GE(stdext::millis() - start, 20);
}

} // namespace
