#pragma once

// The sources of the four playback modes for one render rig, set up the way
// the group's creator and the voice start set them up: marks every 173
// frames (every third a transient), slices every 700 frames with a range
// over slices 2 and 3 that jumps back once; the tone machine with smooth
// 0.7 and its DC filter on.

#include "RenderRig.h"

#include "engine/model/Zone.h"
#include "engine/params/ModuleIdentity.h"
#include "engine/playmodes/SliceMachineSource.h"
#include "engine/playmodes/TimeMachine2Source.h"
#include "engine/playmodes/TimeMachineProcessor.h"
#include "engine/playmodes/ToneMachineSource.h"
#include "engine/samples/MarkList.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace rendertest
{

struct ModeSources
{
    explicit ModeSources(RenderRig& rig) : zone(0)
    {
        InitGrainLengthLogs();
        MarkList list;
        list.end = rig.sample.frameCount;
        for (int32_t k = 0; k < list.end; k += 173)
            list.entries.push_back(MarkEntry{k, k % 3 == 0 ? 0.9f : 0.2f});
        list.entries.push_back(MarkEntry{list.end, 0.0f});
        EXPECT_TRUE(StoreMarkList(rig.sample.spectralMarks, list));
        EXPECT_TRUE(StoreMarkList(rig.sample.transientMarks, list));
        std::vector<SliceList::Entry> slices;
        for (int32_t k = 0; k < rig.sample.frameCount; k += 700)
            slices.push_back({k, 0});
        EXPECT_TRUE(zone.slices.Assign(slices));
        zone.sample = &rig.sample;
        zone.sliceRanges[0].loopStart = 2;
        zone.sliceRanges[0].loopLength = 2;
        zone.sliceRanges[0].loopCount = 1;
        zone.sliceRanges[0].mode = static_cast<uint8_t>(LoopMode::UNTIL_END);
    }

    // Mode 1, 2, 4 or 5 at the given speed, given to the rig's voice.
    void Use(RenderRig& rig, int32_t mode, double speed, double position = 300.0)
    {
        PlaybackSource* source = nullptr;
        switch (mode)
        {
        case 1:
            source = &tone;
            tone.SetSmooth(0.7f);
            tone.dcFilter = 1;
            break;
        case 2:
            source = &machine;
            machine.SetSmooth(0.5f);
            break;
        case 4:
            source = &slices;
            break;
        default:
            source = &machine2;
            break;
        }
        source->identity = MakeModuleIdentity(ModuleFamily::PLAYBACK_SOURCE, mode, mode == 1 ? 1 : 0);
        source->SetSampleRate(rig.context.sampleRate);
        source->SetRateFactor(speed);
        if (mode == 4)
        {
            StartSliceSource(slices, zone, position);
        }
        else
        {
            auto& grains = static_cast<VoiceSource&>(*source);
            grains.AttachScratch(*scratch);
            StartGrainSource(grains, rig.sample, position);
        }
        rig.voice.playbackSource = source;
    }

    std::unique_ptr<PlaybackScratch> scratch = std::make_unique<PlaybackScratch>();
    ToneMachineSource tone;
    TimeMachineProcessor machine;
    TimeMachine2Source machine2;
    SliceMachineSource slices;
    Zone zone;
};

} // namespace rendertest
