#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Test sound files made on the spot: nothing is copied in from elsewhere.
namespace ogg_fixture {

// One sample of channel `channel` at frame `frame`, from -1 to 1.
using SampleFunction = std::function<float(int channel, int64_t frame)>;

struct OggFormat
{
    int channels = 1;
    int rate = 44100;
    int64_t frames = 0;
    // A 440 Hz tone at half scale on every channel when empty.
    SampleFunction sample;
    float quality = 0.1f;
    // The stream's serial number: the parts of a chained file, one whole
    // file after another, need different ones.
    int serial = 1;
};

// The bytes of an Ogg Vorbis file holding exactly format.frames frames.
std::string encodeVorbis(const OggFormat& format);

// A valid Ogg stream whose one packet is not a Vorbis header.
std::string encodeNonVorbisOgg();

// A sine tone, for SampleFunction.
float tone(double hz, int rate, int64_t frame, float amplitude = 0.5f);

} // namespace ogg_fixture
