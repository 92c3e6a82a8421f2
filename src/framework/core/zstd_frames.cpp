/*
 * Decodes a run of concatenated zstd frames into one string, within a total limit set by the
 * caller. For each frame decode() finds the compressed length, bounds what the frame may yield,
 * decompresses it behind the earlier output and moves on by that length. Empty input succeeds with
 * empty output. After a failure the output still holds the frames decoded before the bad one.
 */
#include "framework/core/zstd_frames.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <zstd.h>
#include <zstd_errors.h>

#include "framework/core/le_bytes.h"

namespace {

constexpr uint32_t FrameMagic = 0xFD2FB528;

uint32_t readLE32(const std::string& data, size_t at) { return static_cast<uint32_t>(readLE(data, at, 4)); }

bool isSkippable(uint32_t magic) { return (magic & ZSTD_MAGIC_SKIPPABLE_MASK) == ZSTD_MAGIC_SKIPPABLE_START; }

// An unstated content size is found by trying: the first output buffer is
// this large, and each retry takes four times the last.
constexpr uint64_t FirstCapacity = 1u << 20;
constexpr uint64_t CapacityGrowth = 4;

struct ContextFree
{
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

} // namespace

bool ZstdFrames::startsAFrame(const std::string& data)
{
    if (data.size() < 4)
        return false;
    const uint32_t magic = readLE32(data, 0);
    return magic == FrameMagic || isSkippable(magic);
}

bool ZstdFrames::decode(const std::string& input, std::string& output, uint64_t limit, std::string& error)
{
    output.clear();
    std::unique_ptr<ZSTD_DCtx, ContextFree> context(ZSTD_createDCtx());
    if (!context) {
        error = "no zstd decoder";
        return false;
    }
    for (size_t pos = 0; pos < input.size();) {
        const char* frame = input.data() + pos;
        const size_t frameSize = ZSTD_findFrameCompressedSize(frame, input.size() - pos);
        if (ZSTD_isError(frameSize)) {
            error = fmt::format("zstd frame at byte {}: {}", pos, ZSTD_getErrorName(frameSize));
            return false;
        }
        // A skippable frame carries no content to decode, so it is stepped over before its content
        // size is asked for.
        if (input.size() - pos >= 4 && isSkippable(readLE32(input, pos))) {
            pos += frameSize;
            continue;
        }
        // A 10-byte frame can reach 327680 bytes, or less if the limit leaves less. No frame is
        // given more room than this, so output never outgrows limit and the subtraction cannot
        // wrap.
        const uint64_t reach = std::min<uint64_t>(limit - output.size(), uint64_t(frameSize) * MostOutputPerByte);
        const unsigned long long stated = ZSTD_getFrameContentSize(frame, frameSize);
        if (stated == ZSTD_CONTENTSIZE_ERROR) {
            error = fmt::format("zstd frame at byte {}: bad frame header", pos);
            return false;
        }
        const bool known = stated != ZSTD_CONTENTSIZE_UNKNOWN;
        if (known && stated > reach) {
            error = fmt::format("zstd frame at byte {} states {} bytes, more than its {} bytes can hold or the limit allows", pos,
                                stated, frameSize);
            return false;
        }
        const size_t start = output.size();
        // A stated size gets one attempt at exactly that capacity. An unstated one with a reach of
        // 10 MiB is tried at 1, 4 and then 10 MiB, each time from the frame's start.
        for (uint64_t capacity = known ? stated : std::min(reach, FirstCapacity);;) {
            output.resize(start + capacity);
            const size_t got = ZSTD_decompressDCtx(context.get(), output.data() + start, capacity, frame, frameSize);
            if (!ZSTD_isError(got)) {
                output.resize(start + got);
                break;
            }
            // Drops the failed attempt's bytes, so that a retry or an error return finds only
            // whole earlier frames.
            output.resize(start);
            if (!known && ZSTD_getErrorCode(got) == ZSTD_error_dstSize_tooSmall && capacity < reach) {
                capacity = std::min(reach, capacity * CapacityGrowth);
                continue;
            }
            if (ZSTD_getErrorCode(got) == ZSTD_error_dstSize_tooSmall)
                error = fmt::format("zstd frame at byte {} decodes to more than {} bytes", pos, capacity);
            else
                error = fmt::format("zstd frame at byte {}: {}", pos, ZSTD_getErrorName(got));
            return false;
        }
        pos += frameSize;
    }
    return true;
}
