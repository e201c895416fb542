#pragma once

// The settings blocks of the effect types, one per type, as an effect slot's
// settings record (EffectSlotParams.h) holds them.
//
// A default-built block holds its defaults; SetDefaults writes them again.
// Each block ends with its own format version. Field names are the keys the
// patch format stores them under. Levels and gains are linear factors, times
// milliseconds, frequencies hertz; values shown as 0..1 are normalised
// settings that the effect maps itself. A synced NoteValue turns the time or
// speed beside it into a count of note values.
//
// Plain values, copyable; only ConvolutionParams owns memory (its file
// reference), so copying or resetting it allocates: control thread only.

#include "engine/content/Path.h"
#include "engine/effects/SpeakerLayouts.h"
#include "engine/params/NoteValue.h"

#include <cstdint>
#include <utility>

struct DelayParams
{
    float time = 500.0f; // ms
    NoteValue timeNote;  // "noteValue_time"
    float feedback = 0.4f;
    float damping = 0.2f;
    float panning = 0.2f;
    uint16_t version = 0x50;

    void SetDefaults() noexcept { *this = DelayParams{}; }
};

struct ChorusParams
{
    float baseDelay = 20.0f; // not stored in patches; the chorus effect gives it meaning
    float depth = 0.75f;
    float speed = 0.85f;
    float phase = 0.85f;
    NoteValue speedNote; // "noteValue_speed"
    uint16_t version = 0x50;

    void SetDefaults() noexcept { *this = ChorusParams{}; }
};

struct FlangerParams
{
    float color = 1.5f;
    float depth = 0.5f;
    float speed = 0.5f;
    float phase = 0.25f;
    float feedback = 0.5f;
    NoteValue speedNote;
    uint16_t version = 0x50;

    void SetDefaults() noexcept { *this = FlangerParams{}; }
};

struct PhaserParams
{
    float depth = 0.5f;
    float speed = 0.6f;
    float phase = 0.5f;
    float feedback = 0.25f;
    NoteValue speedNote;
    uint16_t version = 0x50;

    void SetDefaults() noexcept { *this = PhaserParams{}; }
};

struct GainerParams
{
    float gain = 1.0f;
    uint16_t version = 0x50;

    void SetDefaults() noexcept { *this = GainerParams{}; }
};

struct ReverbParams
{
    float preDelay = 25.0f; // ms
    float roomsize = 0.75f;
    float color = 0.5f;
    float stereo = 0.8f;
    float filter = 0.5f;
    uint16_t version = 0x50;

    void SetDefaults() noexcept { *this = ReverbParams{}; }
};

struct ConvolutionParams
{
    static constexpr int32_t ENVELOPE_POINTS = 8;

    Path irFile;     // the impulse-response file; empty by default
    Path irSavePath; // where the patch saver last put its copy of the file; empty while none
    float sampleRateDecFactor = -1.0f;
    int32_t convolutionBlockSize = 256;
    float preDelay = 0.0f; // ms
    float lengthRatio_ER = 1.0f;
    float freqHighPass_ER = 20.0f;
    float freqLowPass_ER = 20000.0f;
    float lengthRatio_LR = 1.0f;
    float freqHighPass_LR = 20.0f;
    float freqLowPass_LR = 20000.0f;
    float er_lr_XPoint = -1.0f;
    bool reverse = false;
    bool autoGain = true;
    bool preserveLengthIR = true;
    bool bypassLatencyCompensation = false;
    bool envActive = false;
    float envTime[ENVELOPE_POINTS] = {0.0f,       0.1428571f, 0.2857143f, 0.4285715f,
                                      0.5714286f, 0.7142857f, 0.8571429f, 1.0f}; // "envTime_0".."envTime_7"
    float envLevel[ENVELOPE_POINTS] = {0.0f,   -40.0f, -60.0f,  -70.0f,
                                       -75.0f, -77.5f, -78.75f, -79.375f}; // dB, "envLevel_0".."envLevel_7"
    uint16_t version = 0x50;

    // Every default; the file reference is cleared, the saver's copy kept.
    void SetDefaults()
    {
        Path kept = std::move(irSavePath);
        *this = ConvolutionParams{};
        irSavePath = std::move(kept);
    }
    // Takes every setting of the source except the file reference.
    void CopySettings(const ConvolutionParams& source);
};

struct LimiterParams
{
    float inGain = 1.0f;    // linear
    float rlsTime = 200.0f; // ms
    uint16_t version = 0x50;

    void SetDefaults() noexcept { *this = LimiterParams{}; }
};

struct CompressorParams
{
    static constexpr int32_t MODEL_CLASSIC = 0;
    static constexpr int32_t MODEL_ENHANCED = 1;
    static constexpr int32_t MODEL_PRO = 2;

    float threshold = 0.125f; // linear
    float ratio = 0.25f;
    float attack = 50.0f;   // ms
    float release = 300.0f; // ms
    bool stereoLink = true;
    int32_t model = MODEL_CLASSIC;
    uint16_t version = 0x60;

    void SetDefaults() noexcept { *this = CompressorParams{}; }
};

struct InverterParams
{
    bool phase = false;
    bool panorama = false;
    uint16_t version = 0x60;

    void SetDefaults() noexcept { *this = InverterParams{}; }
};

struct SurroundPannerParams
{
    static constexpr int32_t DEFAULT_LAYOUT = 16; // "5.1 cinema"
    static constexpr int32_t VOLUME_CONST_POWER = 0;
    static constexpr int32_t VOLUME_SINUSOID = 1;
    static constexpr int32_t VOLUME_LOGARITHMIC = 2;

    SpeakerSetup speakers;       // "spk_%02d_x/_y/_role", "numSpk"; speaker k is output channel k
    SpeakerSetup sources;        // "src_%02d_x/_y/_role", "numSrc"; source s is input channel s
    uint8_t flag = 0;            // not read by the panner
    float lfeXOverFreq = 250.0f; // Hz
    float lfeVolume = 1.0f;
    float size = 1.0f;
    float divergence = 0.75f;
    bool useSpeakerDelays = false;
    bool useAirAbsorption = true;
    bool useDopplerEffect = false;
    float offsetDistance = 0.0f;
    float offsetAzimuth = 0.0f; // half-turns
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float amountDelay = 0.5f;
    float amountAir = 0.5f;
    float amountDoppler = 0.5f;
    int32_t volumeAlgorithm = VOLUME_SINUSOID;
    int32_t presetSpeakerSetup = DEFAULT_LAYOUT; // layout last loaded into speakers
    uint16_t version = 0x60;

    // Speakers of layout 16, no sources.
    SurroundPannerParams() noexcept;
    // Loads layout 16 into the speakers and sets the source count to 0; the
    // speaker records beyond 6 and the source records keep what they held.
    void SetDefaults() noexcept;
};

struct LoFiParams
{
    float bits = 0.5f;
    float downSample = 0.1f;
    float noiseLevel = 0.0f;
    float noiseColor = 0.2f;
    bool shIsInteger = false;
    uint16_t version = 0x70;

    void SetDefaults() noexcept { *this = LoFiParams{}; }
};

struct ShaperParams
{
    float shape = 0.0f;
    uint16_t version = 0x60;

    void SetDefaults() noexcept { *this = ShaperParams{}; }
};

struct StereoParams
{
    float spread = 0.0f;
    float pan = 0.0f;
    bool pseudo = false;
    uint16_t version = 0x70;

    void SetDefaults() noexcept { *this = StereoParams{}; }
};

struct DistortionParams
{
    static constexpr int32_t TYPE_TUBE = 0;
    static constexpr int32_t TYPE_TRANSISTOR = 1;

    float drive = 0.25f;
    float damping = 0.0f;
    int32_t type = TYPE_TUBE;
    uint16_t version = 0x60;

    void SetDefaults() noexcept { *this = DistortionParams{}; }
};

// One block for every filter model: cutoff and resonance for the plain
// filters, the shift/res/type/byp stages for the versatile filter and the
// three bands for the one- to three-band equalisers.
struct FilterParams
{
    int32_t subtype = 0; // filter model id, 0 for none
    float cutoff = 0.4f; // normalised; also the base of the legacy static cutoff modulation
    float resonance = 0.0f;
    float shiftB = 0.0f;
    float shiftC = 0.0f;
    float resB = 0.0f;
    float resC = 0.0f;
    float typeA = 0.0f;
    float typeB = 0.0f;
    float typeC = 0.0f;
    float bypA = 0.0f;
    float bypB = 0.0f;
    float bypC = 0.0f;
    float gain = 0.5f;
    float freq_1 = 250.0f; // Hz
    float bandWidth_1 = 0.5f;
    float gain_1 = 1.0f;
    float freq_2 = 1450.0f;
    float bandWidth_2 = 0.5f;
    float gain_2 = 1.0f;
    float freq_3 = 7500.0f;
    float bandWidth_3 = 0.5f;
    float gain_3 = 1.0f;
    uint16_t version = 0x70;

    void SetDefaults() noexcept { *this = FilterParams{}; }
};

struct SendLevelsParams
{
    static constexpr int32_t SENDS = 8;

    float level[SENDS] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f}; // "level_0".."level_7"
    uint16_t version = 0x50;

    void SetDefaults() noexcept { *this = SendLevelsParams{}; }
};
