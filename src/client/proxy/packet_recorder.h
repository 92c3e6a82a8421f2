#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "framework/lua/lua_object.h"

class InputMessage;
class OutputMessage;

// Writes the game traffic of one world login to a packet recording, the
// text file "records/<name>": a line per message, "<" for received and ">"
// for sent, the milliseconds since the recorder was made and the message's
// bytes in lower-case hex. The first message sent, the login, is left out.
// Every line is written through at once, so a crashed session can be
// replayed up to its last whole line.
// Called by the protocol on the logic thread.
class PacketRecorder : public LuaObject
{
public:
    explicit PacketRecorder(const std::string& name);
    ~PacketRecorder() override;

    // The message as its sender composed it, before framing.
    void addOutputPacket(const std::shared_ptr<OutputMessage>& message);
    // The body the parser reads, after every check of the framing.
    void addInputPacket(const std::shared_ptr<InputMessage>& message);

private:
    void writeLine(char direction, const uint8_t* bytes, size_t size);

    int64_t m_start;
    std::filesystem::path m_path;
    std::ofstream m_stream;
    bool m_skipNextSent = true;
    // Reused for every line, so a line is built without allocating.
    std::string m_line;
};

using PacketRecorderPtr = std::shared_ptr<PacketRecorder>;
