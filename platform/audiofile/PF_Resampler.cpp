/*
 * Converts one channel by feeding libsamplerate in pieces and advancing by the frames it reports
 * as used and generated. ResampledLength also serves as ResampleChannel's check of rates and input
 * length.
 */
#include "platform/audiofile/PF_Resampler.h"

#include <samplerate.h>

#include <algorithm>
#include <cmath>

namespace platform
{

int64_t ResampledLength(int64_t frames, int32_t fromRate, int32_t toRate) noexcept
{
    if (fromRate <= 0 || toRate <= 0 || frames < 0)
        return -1;
    // 64-bit products, since a rate times 256 can pass the 32-bit range.
    if (int64_t(fromRate) > int64_t(toRate) * RESAMPLE_MAX_RATIO || int64_t(toRate) > int64_t(fromRate) * RESAMPLE_MAX_RATIO)
        return -1;
    // 1000 frames from 44100 to 48000 Hz come to 1088.4, so 1088.
    long double exact = static_cast<long double>(frames) * toRate / fromRate;
    return static_cast<int64_t>(std::llround(exact));
}

bool ResampleChannel(const float* in, int64_t inFrames, float* out, int64_t outFrames, int32_t fromRate,
                     int32_t toRate) noexcept
{
    if (ResampledLength(inFrames, fromRate, toRate) < 0 || outFrames < 0)
        return false;
    int error = 0;
    SRC_STATE* state = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
    if (state == nullptr)
        return false;
    SRC_DATA data{};
    data.src_ratio = static_cast<double>(toRate) / static_cast<double>(fromRate);
    data.end_of_input = 1;
    int64_t consumed = 0;
    int64_t produced = 0;
    bool good = true;
    // Pieces keep the converter's long counts small whatever the lengths.
    constexpr int64_t PIECE = 1 << 20;
    while (produced < outFrames)
    {
        int64_t inPiece = std::min(PIECE, inFrames - consumed);
        data.data_in = in + consumed;
        data.input_frames = static_cast<long>(inPiece);
        // The flag makes the converter flush its filter's tail, so it must wait for the last
        // piece. Later rounds pass 0 input frames and keep it set.
        data.end_of_input = consumed + inPiece >= inFrames ? 1 : 0;
        data.data_out = out + produced;
        data.output_frames = static_cast<long>(std::min(PIECE, outFrames - produced));
        if (src_process(state, &data) != 0)
        {
            good = false;
            break;
        }
        consumed += data.input_frames_used;
        produced += data.output_frames_gen;
        // Without this exit the loop would spin once the converter has nothing left but outFrames
        // is not reached.
        if (data.output_frames_gen == 0 && data.input_frames_used == 0)
            break;
    }
    src_delete(state);
    std::fill(out + produced, out + outFrames, 0.0f);
    return good;
}

} // namespace platform
