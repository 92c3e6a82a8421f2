// Network messages: a received body read field by field, the field kinds
// chosen by the body's own bytes, as the game protocol's parsers read them.
#include "framework/net/input_message.h"
#include "fuzz_support.h"
#include "message_reads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto message = std::make_shared<InputMessage>();
    try {
        // As a played-back packet arrives: no header, the body at the start.
        message->reset();
        message->setHeaderSize(0);
        message->fillBuffer(data, size);
    } catch (const stdext::exception&) {
        return 0;
    }
    fuzz::readMessage(*message);
    return 0;
}
