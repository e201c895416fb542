// A voice's grain source takes the mark list of its mode from the sample it
// plays and starts on it.

#include "engine/params/ModuleIdentity.h"
#include "engine/playmodes/TimeMachine2Source.h"
#include "engine/playmodes/TimeMachineProcessor.h"
#include "engine/samples/MarkList.h"
#include "engine/samples/Sample.h"

#include <gtest/gtest.h>

// Starts sources of two modes at frame 390 of one sample whose two mark lists differ, so both the
// list pointer and the first grain's start show which list was taken.
TEST(SourceStart, AVoiceTakesTheListOfItsModeFromTheSample)
{
    Sample sample;
    MarkList spectral{800, {{0, 0.0f}, {400, 0.0f}, {800, 0.0f}}};
    MarkList transient{800, {{0, 0.0f}, {300, 0.9f}, {800, 0.0f}}};
    ASSERT_TRUE(StoreMarkList(sample.spectralMarks, spectral));
    ASSERT_TRUE(StoreMarkList(sample.transientMarks, transient));

    TimeMachineProcessor machine;
    machine.identity = MakeModuleIdentity(ModuleFamily::PLAYBACK_SOURCE, 2, 0);
    StartGrainSource(machine, sample, 390.0);
    EXPECT_EQ(machine.segmentList, &sample.spectralMarks);
    // Frame 390 lies 10 frames before the mark at 400 and 390 after the one at 0; the grain starts
    // on the nearer mark, although it is ahead.
    EXPECT_EQ(machine.grain[0].mainStart, 400);

    TimeMachine2Source second;
    second.identity = MakeModuleIdentity(ModuleFamily::PLAYBACK_SOURCE, 5, 0);
    StartGrainSource(second, sample, 390.0);
    EXPECT_EQ(second.segmentList, &sample.transientMarks);
    EXPECT_EQ(second.grain[0].mainStart, 300);

    // A purged sample gives nothing.
    TimeMachine2Source third;
    // Same mode as the source that just found its list, and the marks stay stored, so a null list
    // here comes from the purged flag.
    third.identity = second.identity;
    sample.purged = 1;
    StartGrainSource(third, sample, 390.0);
    EXPECT_EQ(third.segmentList, nullptr);
}
