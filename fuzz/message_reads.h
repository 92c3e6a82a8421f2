#pragma once

#include "framework/net/input_message.h"
#include "framework/stdext/exception.h"

namespace fuzz {

// Reads the message to its end, each field's kind taken from the byte
// before it. A read past the end throws the engine's error and ends it;
// the positions must never leave the message.
inline void readMessage(InputMessage& message)
{
    try {
        while (!message.eof()) {
            switch (message.getU8() % 12) {
                case 0: (void)message.getU16(); break;
                case 1: (void)message.getU32(); break;
                case 2: (void)message.getU64(); break;
                case 3: (void)message.getS64(); break;
                case 4: (void)message.getDouble(); break;
                case 5: (void)message.getString(); break;
                case 6: (void)message.peekU8(); (void)message.peekU16(); break;
                case 7: (void)message.peekU32(); (void)message.peekU64(); break;
                case 8: message.skipBytes(message.getU8()); break;
                case 9: (void)message.readChecksum(); break;
                case 10: (void)message.decryptRsa(message.getU8()); break;
                case 11: (void)message.getBuffer(); break;
            }
            if (message.getReadSize() > message.getMessageSize())
                __builtin_trap();
        }
    } catch (const stdext::exception&) {
    }
}

} // namespace fuzz
