/*
 * Decodes a whole WAV file into one float vector per channel, so tests can compare it sample by
 * sample with what they wrote.
 */
#pragma once

// Reads WAV files back through libsndfile, an implementation independent of
// the writer under test.

#include <sndfile.h>

#include <filesystem>
#include <vector>

namespace hosttest
{

// Check ok before indexing data: after a failed open there are no channel vectors at all.
struct ReadAudio
{
    bool ok = false;
    int format = 0; // libsndfile's format word
    int channels = 0;
    int sampleRate = 0;
    std::vector<std::vector<float>> data; // one vector per channel
};

inline ReadAudio ReadWav(const std::filesystem::path& path)
{
    ReadAudio audio;
    // libsndfile expects the format field to be zero when a file is opened for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return audio;
    audio.format = info.format;
    audio.channels = info.channels;
    audio.sampleRate = info.samplerate;
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    // Counts are in frames, not single samples.
    sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    audio.data.assign(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(read)));
    // With 2 channels, frame 3 of channel 1 is taken from index 3 * 2 + 1 = 7.
    for (sf_count_t i = 0; i < read; ++i)
        for (int c = 0; c < info.channels; ++c)
            audio.data[static_cast<size_t>(c)][static_cast<size_t>(i)] =
                interleaved[static_cast<size_t>(i) * static_cast<size_t>(info.channels) + static_cast<size_t>(c)];
    // A short read keeps the samples it got but leaves ok false.
    audio.ok = read == info.frames;
    return audio;
}

} // namespace hosttest
