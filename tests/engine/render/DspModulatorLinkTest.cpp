// The modulator link's gain in signal form (renderGainSignal): the signal
// and mapping it hands back, mapped as the gain pass maps them, give the
// bits renderGain writes, and the modulator's running state (position,
// amount, change flag) ends where renderGain leaves it, block after block,
// for envelopes, bipolar and legacy signals, negative amounts, both depth
// modes, a resting envelope and a depth curve (the last two come back as
// written buffers). A voice rendered by the head with real envelopes on
// its volume gives the same output and read-out with the signal form as
// without it, with one envelope (mapped in the gain pass), two or three
// (the first written out for the others to multiply into), also with a
// depth curve on the first or the second (its gains come back written).
//
// Every class the creators make answers the link's per-route queries
// (isBlockConstant, setAudioInput) as its own functions do, and carries
// the form that lets the link and the apply routines call its final
// overrides directly; its voice copies keep it.

#include "RenderRig.h"

#include "engine/base/MemoryPool.h"
#include "engine/base/VectorPath.h"
#include "engine/dsp/AhdsrEnvelope.h"
#include "engine/dsp/ControllerModulator.h"
#include "engine/dsp/EnvelopeFollower.h"
#include "engine/dsp/LfoBase.h"
#include "engine/dsp/ModulatorCreators.h"
#include "engine/params/ModTarget.h"
#include "engine/render/DspModulatorLink.h"
#include "engine/render/VoiceGainKernels.h"
#include "tests/engine/dsp/ModulatorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

using dsptest::ModulationArea;
using dsptest::ScriptedModulator;

enum class Source
{
    SCRIPTED,         // a varied signal with extremes
    ENVELOPE,         // a real envelope through attack, decay and release
    RESTING_ENVELOPE, // a real envelope holding its sustain
};

struct LinkCase
{
    const char* name;
    Source source;
    ModulatorClass kind;
    float amount;
    uint8_t depthMode = 0;
    float depthBase = 0.0f;
    float depth = 1.0f;
    bool legacy = false;
    bool curve = false;     // a depth curve splits the amount
    bool signalForm = true; // the link hands the signal back (else it writes the buffer)
};

std::unique_ptr<DspModuleBase> MakeModulator(const LinkCase& c, float* area, int32_t slot)
{
    std::unique_ptr<DspModuleBase> m;
    if (c.source == Source::SCRIPTED)
    {
        auto scripted = std::make_unique<ScriptedModulator>(c.kind);
        const float extremes[] = {0.0f, -0.0f, 1e-40f, -3e30f, INFINITY, NAN, 1.0f, -1.0f};
        for (int32_t i = 0; i < ScriptedModulator::LENGTH; ++i)
            scripted->signal[i] = std::sin(0.37f * static_cast<float>(i)) * 0.9f + 0.05f;
        for (int32_t k = 0; k < 8; ++k)
            scripted->signal[700 + 3 * k] = extremes[k];
        m = std::move(scripted);
    }
    else
    {
        auto envelope = std::make_unique<AhdsrEnvelope>();
        envelope->SetSampleRate(44100.0f);
        if (c.source == Source::ENVELOPE)
            envelope->ApplySettings(0.3f, 0.4f, 5.0f, 2.0f, 20.0f, 15.0f);
        else
            envelope->ApplySettings(0.6f, 0.0f, 0.0f, 0.0f, 0.0f, 30.0f);
        envelope->Trigger();
        m = std::move(envelope);
    }
    m->SetBufferBase(area);
    m->slotIndex = slot;
    m->depthMode = c.depthMode;
    m->depthBase = c.depthBase;
    m->depth = c.depth;
    m->legacyVolumeEnvelope = c.legacy ? 1 : 0;
    return m;
}

class RenderGainSignal : public testing::TestWithParam<LinkCase>
{
};

TEST_P(RenderGainSignal, MapsToTheBitsAndStateOfRenderGain)
{
    const LinkCase& c = GetParam();
    const VoiceModulatorLink& link = DspModulatorLink();
    ASSERT_NE(link.renderGainSignal, nullptr);
    ModulationArea area;
    auto written = MakeModulator(c, area.data(), 2);
    auto mapped = MakeModulator(c, area.data(), 5);
    std::vector<float> depthCurve(64);
    for (size_t k = 0; k < depthCurve.size(); ++k)
        depthCurve[k] = 0.2f + 0.02f * static_cast<float>(k % 7);
    if (c.curve)
        written->depthModulationCurve = mapped->depthModulationCurve = depthCurve.data();

    const int32_t blocks[] = {64, 1, 37, 1024, 8, 255, 512, 100, 3, 1024};
    int32_t stamp = 0;
    int32_t signalBlocks = 0;
    for (int32_t frames : blocks)
    {
        SCOPED_TRACE(testing::Message() << "block of " << frames << " at " << stamp);
        if (stamp == 1389 && c.source == Source::ENVELOPE)
        {
            written->Release(3);
            mapped->Release(3);
        }
        std::vector<float> expect(static_cast<size_t>(frames), 7.0f);
        std::vector<float> got(static_cast<size_t>(frames), 7.0f);
        link.renderGain(*written, 0, stamp, c.amount, expect.data(), frames, true);
        const float* signal = nullptr;
        float scale = 0.0f;
        float offset = 0.0f;
        link.renderGainSignal(*mapped, 0, stamp, c.amount, got.data(), frames, signal, scale, offset);
        if (signal != nullptr)
        {
            ++signalBlocks;
            const VoiceGainCurve curve = VoiceGainCurve::Mapped(signal, scale, offset);
            for (int32_t i = 0; i < frames; ++i)
            {
                EXPECT_EQ(got[static_cast<size_t>(i)], 7.0f) << "the buffer stays unwritten";
                got[static_cast<size_t>(i)] = voicegainscalar::GainAt(curve, i);
            }
        }
        for (int32_t i = 0; i < frames; ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(got[static_cast<size_t>(i)]),
                      std::bit_cast<uint32_t>(expect[static_cast<size_t>(i)]))
                << "frame " << i;
        EXPECT_EQ(mapped->position, written->position);
        EXPECT_EQ(std::bit_cast<uint32_t>(mapped->currentAmount),
                  std::bit_cast<uint32_t>(written->currentAmount));
        EXPECT_EQ(mapped->parametersChanged, written->parametersChanged);
        EXPECT_EQ(mapped->renderStamps[0], written->renderStamps[0]);
        stamp += frames;
        // A settings change between blocks: both take it the same way.
        if (frames == 255)
            written->parametersChanged = mapped->parametersChanged = 1;
    }
    if (c.signalForm)
        EXPECT_EQ(signalBlocks, static_cast<int32_t>(std::size(blocks)));
    else
        EXPECT_EQ(signalBlocks, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderGainSignal,
    testing::Values(
        LinkCase{"envelope_at_full_amount", Source::ENVELOPE, ModulatorClass::ENVELOPE, 1.0f},
        LinkCase{"envelope_at_part_amount", Source::ENVELOPE, ModulatorClass::ENVELOPE, 0.65f},
        LinkCase{"envelope_negative_amount", Source::ENVELOPE, ModulatorClass::ENVELOPE, -0.4f},
        LinkCase{"legacy_envelope", Source::ENVELOPE, ModulatorClass::ENVELOPE, 0.8f, 0, 0.0f, 1.0f, true},
        LinkCase{"legacy_envelope_negative", Source::SCRIPTED, ModulatorClass::ENVELOPE, -0.3f, 0, 0.0f, 1.0f,
                 true},
        LinkCase{"scripted_extremes", Source::SCRIPTED, ModulatorClass::ENVELOPE, 1.0f},
        LinkCase{"bipolar_lfo", Source::SCRIPTED, ModulatorClass::LFO, 0.7f},
        LinkCase{"bipolar_negative", Source::SCRIPTED, ModulatorClass::STEP, -0.9f},
        LinkCase{"screened_depth", Source::SCRIPTED, ModulatorClass::ENVELOPE, 0.5f, 0, 0.35f},
        LinkCase{"scaled_depth", Source::SCRIPTED, ModulatorClass::ENVELOPE, 0.9f, 1, 0.0f, 0.45f},
        LinkCase{"scaled_depth_past_one", Source::SCRIPTED, ModulatorClass::LFO, -0.8f, 1, 0.0f, 1.6f},
        LinkCase{"resting_envelope", Source::RESTING_ENVELOPE, ModulatorClass::ENVELOPE, 1.0f, 0, 0.0f, 1.0f,
                 false, false, false},
        LinkCase{"depth_curve", Source::SCRIPTED, ModulatorClass::ENVELOPE, 0.75f, 0, 0.0f, 1.0f, false, true,
                 false}),
    [](const testing::TestParamInfo<LinkCase>& info) { return info.param.name; });

// The real link, with the signal form counted or taken away.
std::atomic<int32_t> signalCalls{0};

VoiceModulatorLink HeadLink(bool signalForm)
{
    VoiceModulatorLink table = DspModulatorLink();
    table.renderGainSignal = nullptr;
    if (signalForm)
        table.renderGainSignal = [](DspModuleBase& m, int32_t share, int32_t clock, float amount,
                                    float* buffer, int32_t frames, const float*& signal, float& scale,
                                    float& offset) noexcept
        {
            signalCalls.fetch_add(1, std::memory_order_relaxed);
            DspModulatorLink().renderGainSignal(m, share, clock, amount, buffer, frames, signal, scale,
                                                offset);
        };
    return table;
}

struct HeadCase
{
    const char* name;
    int32_t envelopes; // on the voice's volume, 1 to 3
    float amount;
    int32_t curved = -1; // the envelope with a depth curve (its gains come back written), -1: none
};

struct HeadRender
{
    std::vector<std::vector<float>> out;
    float readoutVolume = 0.0f;
};

HeadRender RenderWithEnvelopes(const HeadCase& c, bool signalForm)
{
    const VoiceModulatorLink table = HeadLink(signalForm);
    InstallVoiceModulatorLink(&table);
    ModulationArea area;
    rendertest::ReadoutContext context;
    rendertest::RenderRig rig(&context);
    std::vector<float> data(20000);
    for (size_t k = 0; k < data.size(); ++k)
        data[k] =
            0.6f * std::sin(0.05f * static_cast<float>(k)) + 0.1f * std::sin(0.31f * static_cast<float>(k));
    rig.LoadWav(rendertest::WavFloat(1, 44100, data));
    rig.group.volume = rig.group.volumeStart = 0.8f;
    rig.group.pan = rig.group.panStart = -0.25f;
    rig.StartVoice();
    AhdsrEnvelope envelopes[3];
    std::vector<float> depthCurve(64);
    for (size_t k = 0; k < depthCurve.size(); ++k)
        depthCurve[k] = 0.3f + 0.05f * static_cast<float>(k % 5);
    for (int32_t k = 0; k < c.envelopes; ++k)
    {
        AhdsrEnvelope& e = envelopes[k];
        e.SetSampleRate(44100.0f);
        e.ApplySettings(0.4f + 0.2f * static_cast<float>(k), 0.3f, 4.0f + 3.0f * static_cast<float>(k), 1.0f,
                        25.0f, 20.0f);
        e.SetBufferBase(area.data());
        e.slotIndex = k;
        e.targets.entries[0].target = ModTargetId::VOLUME;
        e.targets.entries[0].intensity = k == 0 ? c.amount : 0.7f;
        e.targets.count = 1;
        if (k == c.curved)
            e.depthModulationCurve = depthCurve.data();
        e.Trigger();
        rig.voice.modulators[k] = &e;
    }
    rig.voice.modulatorCount = static_cast<uint8_t>(c.envelopes);
    int32_t block = 0;
    rig.beforeBlock = [&](int32_t)
    {
        if (++block == 4)
            for (int32_t k = 0; k < c.envelopes; ++k)
                envelopes[k].Release(100);
    };
    HeadRender r;
    r.out = rig.Render(8192, 512);
    r.readoutVolume = context.readout.volume;
    InstallVoiceModulatorLink(nullptr);
    return r;
}

class RenderHeadGainSignal : public testing::TestWithParam<HeadCase>
{
};

void ExpectTheOutputOfTheWrittenGains(const HeadCase& c);

// Both paths: with two or three envelopes the head writes the first one's
// mapped signal out for the others to multiply, with the kernels of the
// path.
TEST_P(RenderHeadGainSignal, GivesTheOutputOfTheWrittenGains)
{
    for (const bool plain : {false, true})
    {
        SCOPED_TRACE(plain ? "plain path" : "vector path");
        std::optional<ScopedPlainPath> path;
        if (plain)
            path.emplace();
        ExpectTheOutputOfTheWrittenGains(GetParam());
    }
}

void ExpectTheOutputOfTheWrittenGains(const HeadCase& c)
{
    const HeadRender written = RenderWithEnvelopes(c, false);
    signalCalls = 0;
    const HeadRender mapped = RenderWithEnvelopes(c, true);
    EXPECT_GT(signalCalls.load(), 0) << "the head asks for the signal form";
    ASSERT_EQ(mapped.out.size(), written.out.size());
    double energy = 0.0;
    for (size_t ch = 0; ch < written.out.size(); ++ch)
    {
        ASSERT_EQ(mapped.out[ch].size(), written.out[ch].size());
        for (size_t i = 0; i < written.out[ch].size(); ++i)
        {
            ASSERT_EQ(std::bit_cast<uint32_t>(mapped.out[ch][i]), std::bit_cast<uint32_t>(written.out[ch][i]))
                << "channel " << ch << ", frame " << i;
            energy += static_cast<double>(written.out[ch][i]) * written.out[ch][i];
        }
    }
    EXPECT_GT(energy, 1.0) << "the voice sounds";
    EXPECT_EQ(std::bit_cast<uint32_t>(mapped.readoutVolume), std::bit_cast<uint32_t>(written.readoutVolume));
}

INSTANTIATE_TEST_SUITE_P(Voices, RenderHeadGainSignal,
                         testing::Values(HeadCase{"one_envelope", 1, 1.0f},
                                         HeadCase{"one_envelope_part_amount", 1, 0.6f},
                                         HeadCase{"two_envelopes", 2, 1.0f},
                                         HeadCase{"two_envelopes_part_amount", 2, 0.6f},
                                         HeadCase{"two_envelopes_negative_amount", 2, -0.45f},
                                         HeadCase{"two_envelopes_second_curved", 2, 0.8f, 1},
                                         HeadCase{"two_envelopes_first_curved", 2, 0.8f, 0},
                                         HeadCase{"three_envelopes", 3, 0.7f},
                                         HeadCase{"three_envelopes_second_curved", 3, -0.6f, 1}),
                         [](const testing::TestParamInfo<HeadCase>& info) { return info.param.name; });

// The form names the class whose final overrides the hot paths call
// without asking the virtual functions: a wrong one would run another
// class's code on the object.
ModulatorForm FormOfClass(DspModuleBase& m)
{
    if (dynamic_cast<ControllerModulator*>(&m) != nullptr)
        return ModulatorForm::CONTROLLER;
    if (dynamic_cast<AhdsrEnvelope*>(&m) != nullptr)
        return ModulatorForm::AHDSR;
    if (dynamic_cast<LfoBase*>(&m) != nullptr)
        return ModulatorForm::LFO;
    return ModulatorForm::GENERAL;
}

TEST(DspModulatorLinkForms, EveryClassAndItsCopiesAnswerTheLinkAsTheirOwnFunctions)
{
    const VoiceModulatorLink& link = DspModulatorLink();
    MemoryPool pool;
    struct Made
    {
        std::string name;
        CreatedModulator created;
    };
    std::vector<Made> made;
    for (int32_t kind = 1; kind <= 5; ++kind)
        for (int32_t subtype = 0; subtype <= 5; ++subtype)
            if (HasModulatorClass(kind, subtype))
                made.push_back({"kind " + std::to_string(kind) + " subtype " + std::to_string(subtype),
                                CreateInternalModulator(pool, kind, subtype)});
    made.push_back({"controller", CreateControllerModulator(pool, 1)});
    const std::vector<float> loud(DspModuleBase::BLOCK_SAMPLES, 0.5f);
    for (Made& entry : made)
    {
        SCOPED_TRACE(entry.name);
        DspModuleBase* group = entry.created.module;
        ASSERT_NE(group, nullptr);
        group->SetSampleRate(44100.0f);
        group->Trigger();
        std::vector<unsigned char> storage(static_cast<size_t>(group->ObjectSize()) + 16);
        void* aligned = storage.data() + (16 - reinterpret_cast<uintptr_t>(storage.data()) % 16) % 16;
        DspModuleBase* copy = group->CopyInto(aligned);
        for (DspModuleBase* m : {group, copy})
        {
            EXPECT_EQ(m->form, FormOfClass(*m));
            EXPECT_EQ(link.isBlockConstant(*m), m->IsConstant());
            if (auto* controller = dynamic_cast<ControllerModulator*>(m))
            {
                // Settled at its value, then on its way to a new one.
                controller->target = 0.25f;
                controller->Trigger();
                EXPECT_TRUE(link.isBlockConstant(*m));
                controller->target = 0.75f;
                EXPECT_FALSE(link.isBlockConstant(*m));
            }
            if (auto* follower = dynamic_cast<EnvelopeFollower*>(m))
            {
                // The audio the link hands over is the audio it follows.
                follower->ApplySettings(0.25f, 1.0f, 750.0f, 1.0f);
                follower->Trigger();
                link.setAudioInput(*m, loud.data());
                std::vector<float> y(loud.size());
                follower->Render(y.data(), static_cast<int32_t>(y.size()));
                EXPECT_NEAR(y.back(), 0.5f, 1e-3f);
            }
        }
        copy->~DspModuleBase();
        DestroyModuleInPool(pool, group);
    }
}

} // namespace
