/*
 * Copies the convolution settings and resets the surround panner field by field instead of
 * assigning a whole object. Members left out therefore keep their values, and a field added to
 * either struct takes part only once it gets its own line here.
 */
#include "engine/effects/EffectBlocks.h"

// Both irFile and irSavePath stay as they are in the target; a plain assignment would replace them
// too.
void ConvolutionParams::CopySettings(const ConvolutionParams& source)
{
    sampleRateDecFactor = source.sampleRateDecFactor;
    convolutionBlockSize = source.convolutionBlockSize;
    preDelay = source.preDelay;
    lengthRatio_ER = source.lengthRatio_ER;
    freqHighPass_ER = source.freqHighPass_ER;
    freqLowPass_ER = source.freqLowPass_ER;
    lengthRatio_LR = source.lengthRatio_LR;
    freqHighPass_LR = source.freqHighPass_LR;
    freqLowPass_LR = source.freqLowPass_LR;
    er_lr_XPoint = source.er_lr_XPoint;
    reverse = source.reverse;
    autoGain = source.autoGain;
    preserveLengthIR = source.preserveLengthIR;
    bypassLatencyCompensation = source.bypassLatencyCompensation;
    envActive = source.envActive;
    for (int32_t i = 0; i < ENVELOPE_POINTS; ++i)
    {
        envTime[i] = source.envTime[i];
        envLevel[i] = source.envLevel[i];
    }
    version = source.version;
}

SurroundPannerParams::SurroundPannerParams() noexcept
{
    speakers.LoadLayout(DEFAULT_LAYOUT);
}

void SurroundPannerParams::SetDefaults() noexcept
{
    speakers.LoadLayout(DEFAULT_LAYOUT);
    // Only the count is reset, so the source records stay in memory but no longer count as
    // present.
    sources.count = 0;
    flag = 0;
    lfeXOverFreq = 250.0f;
    lfeVolume = 1.0f;
    size = 1.0f;
    divergence = 0.75f;
    useSpeakerDelays = false;
    useAirAbsorption = true;
    useDopplerEffect = false;
    offsetDistance = 0.0f;
    offsetAzimuth = 0.0f;
    offsetX = 0.0f;
    offsetY = 0.0f;
    amountDelay = 0.5f;
    amountAir = 0.5f;
    amountDoppler = 0.5f;
    volumeAlgorithm = VOLUME_SINUSOID;
    presetSpeakerSetup = DEFAULT_LAYOUT;
    version = 0x60;
}
