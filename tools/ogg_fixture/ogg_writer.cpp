/*
 * Produces complete Ogg files in memory with libogg and libvorbis. encodeVorbis writes the
 * headers, then feeds samples to the encoder in chunks and moves each finished block through
 * packets into pages until the page marked as the last one appears. encodeNonVorbisOgg skips the
 * encoder and wraps a plain text packet instead. Both collect their pages through appendPage.
 */
#include "ogg_fixture/ogg_writer.h"

#include <cmath>
#include <stdexcept>

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

namespace ogg_fixture {

namespace {

void appendPage(std::string& out, const ogg_page& page)
{
    // A page points into memory owned by the stream, which later calls on that stream may reuse,
    // so both parts are copied at once.
    out.append(reinterpret_cast<const char*>(page.header), static_cast<size_t>(page.header_len));
    out.append(reinterpret_cast<const char*>(page.body), static_cast<size_t>(page.body_len));
}

} // namespace

float tone(double hz, int rate, int64_t frame, float amplitude)
{
    // The phase comes from the frame number alone, so frames can be asked for in any order. At 440
    // Hz and 44100 frames a second, frame 0 is 0 and frame 25 is close to the full amplitude.
    return amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(frame) / rate));
}

std::string encodeVorbis(const OggFormat& format)
{
    SampleFunction sample = format.sample;
    if (!sample)
        sample = [rate = format.rate](int, int64_t frame) { return tone(440.0, rate, frame); };

    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, format.channels, format.rate, format.quality) != 0) {
        // Only info has been set up by now, so it is all there is to release before throwing.
        vorbis_info_clear(&info);
        throw std::runtime_error("vorbis encoder refused the channel count or rate");
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, format.serial);

    std::string out;
    ogg_page page;
    ogg_packet header, commentHeader, codeHeader;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentHeader, &codeHeader);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentHeader);
    ogg_stream_packetin(&stream, &codeHeader);
    // Flushing forces the headers out even though they do not fill a page. Vorbis requires the
    // audio to begin on a fresh page.
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage(out, page);

    constexpr int64_t Chunk = 1024;
    int64_t written = 0;
    bool ended = false;
    bool finished = false;
    while (!ended) {
        // For 2500 frames the counts are 1024, 1024 and 452, then 0, which leads to the end marker
        // below.
        const int64_t count = std::min(Chunk, format.frames - written);
        if (count > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (int c = 0; c < format.channels; ++c)
                for (int64_t i = 0; i < count; ++i)
                    buffer[c][i] = sample(c, written + i);
            vorbis_analysis_wrote(&dsp, static_cast<int>(count));
            written += count;
        } else if (!finished) {
            // Writing 0 samples tells the encoder that the input is over, and must happen once.
            // With frames at 0 this is the first thing the loop does.
            vorbis_analysis_wrote(&dsp, 0);
            finished = true;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    appendPage(out, page);
                    // The packet marked as last makes pageout release its page even if it is not
                    // full, and this is what ends the outer loop.
                    if (ogg_page_eos(&page))
                        ended = true;
                }
            }
        }
    }

    // The encoder state refers to info, so info is cleared last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::string encodeNonVorbisOgg()
{
    ogg_stream_state stream;
    ogg_stream_init(&stream, 7);
    static unsigned char payload[] = "not a vorbis header packet";
    ogg_packet packet{};
    packet.packet = payload;
    // The size includes the terminating zero, 27 bytes in all. With both flags set, this packet is
    // the first and the last of its stream.
    packet.bytes = sizeof(payload);
    packet.b_o_s = 1;
    packet.e_o_s = 1;
    ogg_stream_packetin(&stream, &packet);
    std::string out;
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0)
        appendPage(out, page);
    ogg_stream_clear(&stream);
    return out;
}

} // namespace ogg_fixture
