// The voices' module memory against the engine-wide voice limit: the pool
// holds copies for the voices the limit lets sound (stolen voices fading out
// included), follows the limit while notes play, and a voice past its room
// neither starts bare nor breaks the voices that have their copies.

#include "tests/engine/core/LevelInstrumentFixture.h"

#include "engine/base/MemoryPool.h"
#include "engine/model/Group.h"
#include "engine/model/Zone.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace patchdoc;

class ModulePool : public enginetest::LevelInstrumentFixture
{
protected:
    static constexpr int32_t POLYPHONY = 1000;
    static constexpr int32_t ENVELOPES = 12;
    static constexpr const char* FILTERS[] = {"lp4pole", "lp6pole", "ladder", "versatile", "eq3band"};
    static constexpr int32_t INSERTS = static_cast<int32_t>(std::size(FILTERS));

    // One group over the level sample with room for POLYPHONY voices: slow
    // attack envelopes on the volume and filter inserts that let the
    // constant level through, all copied into every voice.
    void LoadInstrument()
    {
        ASSERT_NO_FATAL_FAILURE(LoadProgram(LevelInstrument(SlowAttackFilterChain(ENVELOPES, FILTERS), POLYPHONY)));
        ASSERT_GT(engine->voiceCount, POLYPHONY);
        const Group& g = *engine->rack.GetProgram(0)->GetGroup(0);
        for (int32_t i = 0; i < INSERTS; ++i)
            ASSERT_TRUE(g.insertSlots[i].IsValid()) << i;
        perVoice = g.moduleMemorySize;
        ASSERT_GT(perVoice, 0);
    }

    // Voices that play without all their copies and are not on their way
    // out (under the engine lock).
    int32_t BareVoices() const
    {
        int32_t bare = 0;
        for (const Voice* v = engine->voices.first; v != nullptr; v = v->next)
        {
            const bool ending = v->fade.fadeStage == VoiceFade::STAGE_FADING_OUT && v->fade.stopAtFadeEnd;
            bare += OwnsAllCopies(*v, ENVELOPES, INSERTS) || (ending && v->modulatorCount == 0) ? 0 : 1;
        }
        return bare;
    }

    uint64_t PoolBytes() const { return engine->moduleMemoryPool->GetTotalSize(); }

    // The pool for the limit holds 2 x limit + 16 voices' blocks, each with
    // its few bytes of heap bookkeeping, and never less than the smallest
    // pool.
    void ExpectPoolFor(int32_t limit) const
    {
        const uint64_t voices = 2 * static_cast<uint64_t>(limit) + 16;
        const uint64_t least = Rack::MIN_MODULE_POOL_BYTES;
        EXPECT_GE(PoolBytes(), std::max(least, voices * static_cast<uint64_t>(perVoice + 32))) << "limit " << limit;
        EXPECT_LE(PoolBytes(), std::max(least, voices * static_cast<uint64_t>(perVoice + 64))) << "limit " << limit;
    }

    int32_t perVoice = 0;
};

TEST_F(ModulePool, HoldsTheVoicesTheLimitLetsSoundAndKeepsTheLimitOverAReset)
{
    LoadInstrument();
    // Without a limit every voice record may sound.
    EXPECT_GE(PoolBytes(), static_cast<uint64_t>(engine->voiceCount) * static_cast<uint64_t>(perVoice));

    engine->SetVoiceLimit(40);
    ExpectPoolFor(40);
    engine->SetVoiceLimit(300);
    ExpectPoolFor(300);
    // A multi does not carry the limit: a rack reset leaves it.
    engine->rack.Reset();
    EXPECT_EQ(engine->rack.engineVoiceGroup.maxNumVoices, 300);
}

TEST_F(ModulePool, VoicesUpToTheRoomOwnTheirCopiesAndLaterOnesDoNotStart)
{
    LoadInstrument();
    // One voice alone gives the level of a voice past its attack.
    Block(RATE / 2, Notes(60, 1));
    const double one = Peak(left.size() - 1024, left.size());
    ASSERT_GT(one, 0.05);
    engine->ReleaseAllVoices();
    Block(RATE / 4);
    ASSERT_EQ(ActiveVoices(), 0);

    // As many voices as keys 100..126 can start again below, so that the
    // limit's room stays above the smallest pool however small a voice's
    // copies get.
    const int32_t limit = 27;
    const int32_t room = 2 * limit + 16;
    engine->SetVoiceLimit(limit);
    // The room is the limit's, not the smallest pool's.
    ASSERT_GT(int64_t(room) * perVoice, int64_t(Rack::MIN_MODULE_POOL_BYTES));
    // Far more notes at once than the pool has room for: every note past the
    // limit steals a voice, which fades out with its copies.
    const size_t start = left.size();
    Block(64, Notes(0, 100));
    {
        GP_Lock lock(engine->engineLock);
        EXPECT_GE(ActiveVoices(), limit);
        EXPECT_LE(ActiveVoices(), room);
        EXPECT_EQ(BareVoices(), 0) << "voices playing without their envelopes and inserts";
    }
    Block(1024);
    // All voices start at the bottom of their slow attack: a bare voice
    // would sound at its full level at once.
    EXPECT_LT(Peak(start, left.size()), one) << "a voice started at full level";
    // The stolen voices are gone; the limit's voices sound together past
    // their attack.
    Block(RATE / 2);
    EXPECT_EQ(ActiveVoices(), limit);
    EXPECT_NEAR(Peak(left.size() - 1024, left.size()), limit * one, 0.02 * limit * one);

    // The pool is free for new voices again.
    Block(64, Notes(100, limit));
    GP_Lock lock(engine->engineLock);
    EXPECT_EQ(BareVoices(), 0);
    EXPECT_GE(ActiveVoices(), limit);
}

TEST_F(ModulePool, ANoteRefusedAfterItsRoomWasFoundGivesTheRoomBack)
{
    LoadInstrument();
    const int32_t limit = 27;
    const int32_t room = 2 * limit + 16;
    engine->SetVoiceLimit(limit);
    ASSERT_GT(int64_t(room) * perVoice, int64_t(Rack::MIN_MODULE_POOL_BYTES));
    // A sample that streams while every stream slot is gone: each note finds
    // its module room and then cannot start.
    Sample& sample = *engine->rack.GetProgram(0)->GetZone(0)->sample;
    sample.streamsFromDisk = 1;
    engine->streamSlotTotal = 0;
    for (int32_t round = 0; round < 4; ++round)
    {
        Block(64, Notes(0, 100));
        Block(64, Notes(0, 100, false));
    }
    EXPECT_EQ(ActiveVoices(), 0);
    sample.streamsFromDisk = 0;
    EXPECT_TRUE(engine->moduleMemoryPool->Verify().empty()) << engine->moduleMemoryPool->Verify();

    // Four times the pool's room was refused: had any of it stayed taken,
    // these notes would not start.
    Block(64, Notes(100, limit));
    GP_Lock lock(engine->engineLock);
    EXPECT_EQ(ActiveVoices(), limit);
    EXPECT_EQ(BareVoices(), 0);
}

TEST_F(ModulePool, FollowsTheLimitRaisedAndLoweredWhileNotesPlay)
{
    LoadInstrument();
    engine->SetVoiceLimit(8);
    std::atomic<bool> stop{false};
    std::atomic<int32_t> bareSeen{0};
    std::atomic<int32_t> mostVoices{0};
    // The audio thread: chords of 24 notes, released a block later, so that
    // voices start, are stolen and end while the limit moves.
    std::thread audio([&] {
        for (int32_t k = 0; k < 300 && !stop.load(); ++k)
        {
            const int32_t first = (k * 24) % 96;
            Block(256, Notes(first, 24));
            Block(256, Notes(first, 24, false));
            GP_Lock lock(engine->engineLock);
            bareSeen += BareVoices();
            mostVoices = std::max(mostVoices.load(), ActiveVoices());
        }
    });
    for (int32_t k = 0; k < 40; ++k)
    {
        engine->SetVoiceLimit(k % 2 == 0 ? 200 : 8);
        std::this_thread::yield();
    }
    engine->SetVoiceLimit(8);
    stop = true;
    audio.join();
    EXPECT_EQ(bareSeen.load(), 0) << "voices playing without their envelopes and inserts";
    EXPECT_GT(mostVoices.load(), 8);

    // Once the voices are gone the pool is the lowered limit's.
    engine->ReleaseAllVoices();
    Block(RATE / 4);
    ASSERT_EQ(ActiveVoices(), 0);
    engine->SetVoiceLimit(8);
    ExpectPoolFor(8);
    EXPECT_TRUE(engine->moduleMemoryPool->Verify().empty()) << engine->moduleMemoryPool->Verify();
}
} // namespace
