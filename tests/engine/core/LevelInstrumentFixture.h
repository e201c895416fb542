#pragma once

// Engine fixtures whose voices run the modulators' real DSP; the second plays
// instruments loaded from patch files over a constant-level sample, so that
// the output level shows the voices' gain directly (patch alerts are
// collected, not shown).

#include "tests/engine/core/EngineFixture.h"

#include "engine/model/Group.h"
#include "engine/render/DspModulatorLink.h"
#include "engine/render/VoiceModulatorLink.h"

#include "platform/user/PF_MessageBox.h"
#include "tests/engine/patchxml/LoaderTestSupport.h"
#include "tests/engine/patchxml/PatchDocuments.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace enginetest
{

// The engine fixture with the modulators' real DSP behind the renderer's
// modulator link for the test's length.
class DspModulatorFixture : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        savedLink = GetVoiceModulatorLink();
        InstallVoiceModulatorLink(&DspModulatorLink());
    }

    void TearDown() override
    {
        EngineFixture::TearDown();
        InstallVoiceModulatorLink(savedLink);
    }

    const VoiceModulatorLink* savedLink = nullptr;
};

class LevelInstrumentFixture : public DspModulatorFixture
{
protected:
    void SetUp() override
    {
        DspModulatorFixture::SetUp();
        dir.WriteFile("level.wav", FloatWav(std::vector<float>(4 * RATE, 0.5f), RATE));
    }

    // One group over the level sample with the given chain, at unity volume
    // with the mono sample on every output of each routing table, and room
    // for polyphony voices.
    static std::string LevelInstrument(patchdoc::GroupParts group, int32_t polyphony)
    {
        using namespace patchdoc;
        group.parameters = V("volume", "1.0");
        std::string row = "4";
        for (int32_t n = 1; n <= 16; ++n, row += " 4")
            group.parameters += V("outRouting_" + std::to_string(n), row);
        ProgramParts parts;
        parts.polyphony = VoiceGroupXml(0, polyphony);
        parts.groups = GroupXml("G", group);
        parts.zones = ZoneXml(0, "level.wav");
        return ProgramXml(0, "Inst", parts);
    }

    // Loads the program document into slot 0, which must load without an
    // alert.
    void LoadProgram(const std::string& program)
    {
        loadertest::WritePatchFile(dir / "inst.zqi", patchdoc::Declaration() + program);
        ASSERT_EQ(engine->LoadPatchFile(0, loadertest::NativePath(dir / "inst.zqi"), true, false, false),
                  Engine::LOAD_OK);
        ASSERT_TRUE(alerts.empty()) << alerts.front();
    }

    // Full-velocity note-ons (or offs) of count keys from first on the first
    // MIDI channel.
    static std::vector<Midi> Notes(int32_t first, int32_t count, bool on = true)
    {
        std::vector<Midi> notes;
        for (int32_t key = first; key < first + count; ++key)
            notes.push_back({0, static_cast<uint8_t>(on ? 0x90 : 0x80), static_cast<uint8_t>(key), 127});
        return notes;
    }

    // Whether the voice plays with its own copies of all envelopes and of
    // the inserts in the first slots.
    static bool OwnsAllCopies(const Voice& v, int32_t envelopes, int32_t inserts)
    {
        bool whole = v.moduleMemory != nullptr && v.modulatorCount == envelopes;
        for (int32_t m = 0; whole && m < envelopes; ++m)
            whole = v.OwnsModule(v.modulators[m]);
        for (int32_t i = 0; whole && i < inserts; ++i)
            whole = v.inserts[i] != nullptr && v.OwnsModule(v.inserts[i]);
        return whole;
    }

    // The left channel's peak over [from, to).
    double Peak(size_t from, size_t to = std::numeric_limits<size_t>::max()) const
    {
        double peak = 0.0;
        for (size_t i = from; i < std::min(to, left.size()); ++i)
            peak = std::max(peak, static_cast<double>(std::fabs(left[i])));
        return peak;
    }

    std::vector<std::string> alerts;
    platform::ScopedMessageBoxResponder boxes{[this](const platform::MessageBoxRequest& box) {
        alerts.push_back(box.text);
        return platform::BoxButton::OK;
    }};
};

} // namespace enginetest
