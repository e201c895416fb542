#pragma once

// How the convolution extension turns an impulse response and its settings
// into the filter it convolves with (the meaning of the settings is in
// engine/effects/ConvolutionExtension.h). Control thread; allocates, and
// throws std::bad_alloc when memory runs out.
//
// Order, per response channel:
//   1. rate: a response recorded at another rate than the instance's is
//      resampled to it (windowed sinc, band-limited to the lower of the two
//      rates), keeping its gain at DC and its length in seconds;
//   2. early and late part: split at the crossover; each part is stretched
//      by its length ratio and filtered by its low- and high-pass
//      (second-order Butterworth sections); then joined again;
//   3. reversal, then the envelope;
//   4. automatic gain: every channel scaled by one factor that gives the
//      channels a mean energy of 1;
//   5. the pre-delay: silence in front.
// With the neutral settings a response at the instance's rate passes
// unchanged.

#include <cstdint>
#include <vector>

struct ResponseSettings
{
    float preDelayMs = 0.0f;
    float lengthRatioEr = 1.0f;
    float lowPassEr = 0.0f; // 0: none
    float highPassEr = 0.0f;
    float lengthRatioLr = 1.0f;
    float lowPassLr = 0.0f;
    float highPassLr = 0.0f;
    bool reverse = false;
    bool autoGain = false;
    float crossoverMs = 0.0f; // 0 or less: DEFAULT_CROSSOVER_MS
    bool envelopeActive = false;
    float envelopeTimes[8] = {0.0f, 1.0f / 7, 2.0f / 7, 3.0f / 7, 4.0f / 7, 5.0f / 7, 6.0f / 7, 1.0f};
    float envelopeLevels[8] = {};

    static constexpr float DEFAULT_CROSSOVER_MS = 80.0f;
    static constexpr float LONGEST_PRE_DELAY_MS = 10000.0f;
};

using Response = std::vector<float>;

// Resamples by `step` input frames per output frame (step < 1 lengthens),
// scaling every frame by `gain`.
Response ResampleResponse(const float* frames, int32_t count, double step, double gain);

// The filter responses for the instance's rate from the recorded ones.
std::vector<Response> ShapeResponses(const std::vector<Response>& recorded, int32_t recordedRate,
                                     int32_t instanceRate, const ResponseSettings& settings);
