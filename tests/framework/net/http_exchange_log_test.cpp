/*
 * Checks which parts of HTTP bodies and headers are hidden before they reach the log. Bodies are
 * parsed, masked by key and written out again, while text that is no JSON is marked and cut;
 * headers are judged by name.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "framework/net/http_exchange_log.h"

// Output keys come out sorted, capitals first, because the JSON object orders them. Strings of 8
// characters or fewer and values of other types become "***"; "0123456789" keeps four at each end.
TEST(HttpExchangeLog, MasksSecretsInBodies)
{
    struct Case
    {
        const char* what;
        std::string body;
        bool isRequest;
        std::string expected;
    };
    // Longer than the 2048 bytes that are logged of an unparsed body, so the cut and the dots
    // show.
    const std::string html(3000, 'h');
    const Case cases[] = {
        { "request secrets", R"({"email":"a@b","password":"pw","token":"1","authenticatorToken":"2","stayloggedin":true,"type":"login"})", true,
          R"({"authenticatorToken":"***","email":"a@b","password":"***","stayloggedin":true,"token":"***","type":"login"})" },
        { "any request value type", R"({"Password":{"a":1},"sessionList":[1,2]})", true, R"({"Password":"***","sessionList":"***"})" },
        { "response long and short", R"({"sessionKey":"0123456789","SESSION":"01234567","token":42,"cookieJar":null})", false,
          R"({"SESSION":"***","cookieJar":"***","sessionKey":"0123...6789","token":"***"})" },
        { "nested in arrays", R"({"list":[{"session":"abcdefghijkl"},{"name":"x"}]})", false, R"({"list":[{"session":"abcd...ijkl"},{"name":"x"}]})" },
        { "passwords are shown in replies", R"({"password":"visible"})", false, R"({"password":"visible"})" },
        // Four-byte characters at both ends: the kept bytes stop at whole characters.
        { "code point boundaries", "{\"session\":\"a\xF0\x9F\x98\x80" "bcdefgh\xF0\x9F\x98\x80\"}", false,
          "{\"session\":\"a...\xF0\x9F\x98\x80\"}" },
        { "empty body", "", true, "" },
        { "not json", html, false, "[unparsed-body] " + html.substr(0, 2048) + "..." },
        { "short non-json", "<p>hi</p>", false, "[unparsed-body] <p>hi</p>" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(formatBodyForLog(c.body, c.isRequest), c.expected);
    }
}

TEST(HttpExchangeLog, MasksCredentialHeadersInAnyCase)
{
    for (const char* name : { "authorization", "Proxy-Authorization", "COOKIE", "Set-Cookie", "X-Auth-Token" })
        EXPECT_TRUE(isSensitiveHeader(name)) << name;
    // Header names must match as a whole, unlike JSON keys, where "cookieJar" is masked too.
    for (const char* name : { "User-Agent", "Content-Type", "cookies", "x-auth" })
        EXPECT_FALSE(isSensitiveHeader(name)) << name;
}

TEST(HttpExchangeLog, MaskingWalksObjectsAndArrays)
{
    auto value = nlohmann::json::parse(R"([{"a":{"token":"t"}},[{"sessionId":5}]])");
    // Changes the value in place; true marks it as a request.
    maskSensitiveJson(value, true);
    EXPECT_EQ(value.dump(), R"([{"a":{"token":"***"}},[{"sessionId":"***"}]])");
}
