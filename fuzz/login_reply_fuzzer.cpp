// Replies of the login service: the reply check of the login and the masked
// form the exchange log writes of request and reply bodies.
#include <cstdlib>
#include <memory>

#include "framework/net/http_exchange_log.h"
#include "framework/net/login_http.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (fuzz::quietLogger(), true);
    (void)quiet;
    const std::string body(fuzz::text(data, size));

    auto login = std::make_shared<LoginHttp>();
    if (login->parseJsonResponse(body)) {
        // An accepted reply hands its three values on as JSON texts.
        if (login->getSession().empty() || login->getWorlds().empty() || login->getCharacters().empty())
            std::abort();
    } else if (login->getLastError().empty()) {
        std::abort();
    }

    for (const bool isRequest : { true, false }) {
        const std::string shown = formatBodyForLog(body, isRequest);
        // Only a body that is not JSON is shown raw, and never more than 2048 bytes of it.
        if (shown.starts_with("[unparsed-body] ") && shown.size() > 16 + 2048 + 3)
            std::abort();
    }
    return 0;
}
