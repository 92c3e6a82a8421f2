#pragma once

#include <cstdint>

namespace Ksc {

// Chat and text modes as the client numbers them (0 to 56); the wire uses
// per-version codes (the message-mode table).
enum MessageMode : uint8_t
{
    MessageNone = 0,
    MessageSay = 1,
    MessageWhisper = 2,
    MessageYell = 3,
    MessagePrivateFrom = 4,
    MessagePrivateTo = 5,
    MessageChannelManagement = 6,
    MessageChannel = 7,
    MessageChannelHighlight = 8,
    MessageSpell = 9,
    MessageNpcFrom = 10,
    MessageNpcTo = 11,
    MessageGamemasterBroadcast = 12,
    MessageGamemasterChannel = 13,
    MessageGamemasterPrivateFrom = 14,
    MessageGamemasterPrivateTo = 15,
    MessageNpcFromStartBlock = 48,
    MessageLastMode = 56,
    MessageInvalid = 255
};

} // namespace Ksc
