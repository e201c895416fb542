#pragma once

// One note through the whole engine, shared by the engine's own render test
// and the test of the built plug-in library: a one-second 441 Hz sine (a
// period of exactly 100 frames, starting at its peak) at 44100 Hz, played at
// frame 100 and released at frame 1500 of three blocks of 1000 frames.

#include "engine/core/Engine.h"
#include "engine/model/Group.h"
#include "engine/model/Program.h"
#include "engine/model/Zone.h"
#include "engine/samples/Sample.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace enginetest
{

inline std::vector<float> Sine()
{
    std::vector<float> frames(44100);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<float>(
            0.8 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 100.0 + std::numbers::pi / 2.0));
    return frames;
}

// Program 0 of slot 0: one group at unity volume with one zone of the sine
// file on key 69 (its root), routed to the program's outputs by default.
// Control thread, between blocks. False when the sample cannot be loaded.
inline bool InstallSineProgram(Engine& engine, const Path& sineFile)
{
    Program* program = engine.rack.PrepareEmptyProgram(0);
    if (program == nullptr)
        return false;
    program->EnsureGroup();
    Zone* zone = program->GetZone(program->AddZone(0));
    if (zone == nullptr)
        return false;
    zone->sample = engine.AcquireSample(sineFile, 0);
    if (zone->sample == nullptr)
        return false;
    zone->lowKey = zone->highKey = zone->rootKey = 69;
    Group* group = program->GetGroup(0);
    group->volume = group->volumeStart = group->volumeEnd = 1.0f;
    group->sampleChannelCount = zone->sample->channelCount;
    group->ResetOutputRouting();
    program->MarkZonesChanged();
    return true;
}

// The note's output (one channel, the three blocks): sounding from frame
// 100 at the sine's pitch, then a 10 ms fade (441 frames) after the release
// frame, silence after it.
inline void ExpectNoteFromOffsetToFade(const std::vector<float>& out)
{
    ASSERT_EQ(out.size(), 3000u);
    const std::span<const float> all(out);
    EXPECT_EQ(testsupport::FindOnset(all, 1e-6f), 100);
    EXPECT_NEAR(testsupport::EstimateFrequency(all.subspan(100, 1400), 44100.0), 441.0, 0.5);
    const double held = testsupport::Rms(all.subspan(1000, 500));
    EXPECT_GT(held, 0.05);
    const size_t end = testsupport::FindEnd(all, 1e-6f);
    EXPECT_GE(end, 1500u + 400u);
    EXPECT_LE(end, 1500u + 442u);
    EXPECT_LT(testsupport::Rms(all.subspan(1700, 100)), held);
    for (size_t i = 1500 + 442; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << "frame " << i << ": the voice has ended";
}

} // namespace enginetest
