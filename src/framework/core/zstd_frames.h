#pragma once

#include <cstdint>
#include <string>

// Decodes zstd data whose frame headers come from outside. A frame header may
// state a window of up to 2 GiB, which a streaming decoder allocates before
// any data; here each frame is decoded into the output itself, which serves
// as its window, so memory follows what the frames really produce.
class ZstdFrames
{
public:
    // No block of a frame yields more than 128 KiB and none takes fewer than
    // 4 bytes (a run-length block), so a frame never produces more than this
    // many bytes for each of its own.
    static constexpr uint64_t MostOutputPerByte = 32768;

    // Whether the data begins with a zstd frame or a skippable frame.
    static bool startsAFrame(const std::string& data);

    // Appends the frames' content to output (emptied first). A frame that
    // states more than it can produce or than limit leaves in total is
    // refused; error then says why.
    static bool decode(const std::string& input, std::string& output, uint64_t limit, std::string& error);
};
