// Voice copies of modulators and the signal they share: one render per
// sub-block for all voices of a group object, voices that start late in a
// block, free-running signals that keep their phase while no voice plays,
// and two render threads reading one shared signal.

#include "engine/base/MemoryPool.h"
#include "engine/dsp/ControllerModulator.h"
#include "engine/dsp/ModulatorCreators.h"
#include "engine/dsp/SineLfo.h"
#include "tests/engine/dsp/ModulatorTestSupport.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{

using dsptest::ModulationArea;
using dsptest::ScriptedModulator;

// Storage for voice copies, 16-byte aligned like a voice's module block.
class CopyStorage
{
public:
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up to
    // the next 16: 100 bytes become 112, and 112 stay 112.
    explicit CopyStorage(size_t bytes) : block(std::aligned_alloc(16, (bytes + 15) & ~size_t(15))) {}
    ~CopyStorage() { std::free(block); }
    // The storage is the sole owner of its block; a copy would free it a second time.
    CopyStorage(const CopyStorage&) = delete;
    CopyStorage& operator=(const CopyStorage&) = delete;
    void* get() const { return block; }

private:
    void* block;
};

// A copy made by CopyInto, destroyed (not freed) with the storage.
template <class Module> class VoiceCopy
{
public:
    // The size is asked of the group object, so the block fits its complete class even where
    // Module names a base of it.
    explicit VoiceCopy(const Module& group) : storage(group.ObjectSize())
    {
        copy = static_cast<Module*>(group.CopyInto(storage.get()));
    }
    // Only the destructor is run, since the module was built inside the block. Members are
    // destroyed after this body, so the storage is still there while it runs.
    ~VoiceCopy() { copy->~Module(); }
    VoiceCopy(const VoiceCopy&) = delete;
    VoiceCopy& operator=(const VoiceCopy&) = delete;
    Module* operator->() const { return copy; }
    Module& operator*() const { return *copy; }

private:
    CopyStorage storage;
    Module* copy = nullptr;
};

// A shared group object whose signal is the sample index.
class Sharing : public testing::Test
{
protected:
    // Sets up the group object as voices expect to find it: buffer base, slot and shared signal
    // come before a copy is taken. With sample i equal to i, any value a test reads also tells its
    // position in the signal.
    void SetUp() override
    {
        for (int32_t i = 0; i < ScriptedModulator::LENGTH; ++i)
            group.signal[i] = static_cast<float>(i);
        group.modulatorClass = ModulatorClass::LFO;
        group.freeRunning = 1;
        group.SetBufferBase(area.data());
        group.slotIndex = 5;
        group.shared = 1;
        group.SetSharedBufferEnabled(true);
        group.AttachSharedBuffer(true);
        ASSERT_NE(group.sharedBuffer, nullptr);
    }

    // Declared before the group object, which works in this memory, so it is destroyed after it.
    ModulationArea area;
    ScriptedModulator group;
};

TEST_F(Sharing, FirstVoiceRendersForAllAndALateVoiceGetsTheEndOfTheBlock)
{
    VoiceCopy first(group);
    VoiceCopy late(group);
    EXPECT_EQ(first->origin, &group);
    EXPECT_TRUE(first->SharedSignalStale(0))
        << "a fresh shared signal is stale in the engine's first sub-block";

    std::vector<float> a(1024);
    std::vector<float> b(924);
    first->ApplyAdd(0, 0, 1.0f, a.data(), 1024, 1, true);
    EXPECT_FALSE(first->SharedSignalStale(0));
    // A shorter request is lined up with the end of the block: 1024 - 924 = 100, so reading starts
    // at sample 100.
    late->ApplyAdd(1, 0, 1.0f, b.data(), 924, 1, true); // started 100 samples into the block
    // The two counts together are 1: the second voice found the signal for this stamp and did not
    // render again.
    EXPECT_EQ(first->renders + late->renders, 1);
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(b[0], 100.0f) << "the last 924 samples of the shared signal";
    EXPECT_EQ(b[923], 1023.0f);
    EXPECT_EQ(group.rendered, 1024) << "the renderer handed its state to the group object";
    EXPECT_EQ(late->rendered, 1024) << "the reader took the group object's state";

    // Next block: whoever asks first continues the one signal.
    late->ApplyAdd(0, 1024, 1.0f, b.data(), 924, 1, true);
    // Asks for 1024 samples where the other voice rendered 924. Lining up the ends would start at
    // -100, so reading begins at sample 0 instead.
    first->ApplyAdd(0, 1024, 1.0f, a.data(), 1024, 1, true);
    EXPECT_EQ(b[0], 1024.0f);
    EXPECT_EQ(a[0], 1024.0f) << "924 rendered: a longer reader starts at what exists";
    EXPECT_EQ(first->renders + late->renders, 2);
}

TEST_F(Sharing, AModulatorMarkedSharedWithoutItsSignalRendersOnItsOwn)
{
    // The group object stays marked as shared but has no signal now. Both conditions are needed
    // before a copy uses the shared path.
    group.AttachSharedBuffer(false);
    VoiceCopy copy(group);
    std::vector<float> target(64);
    copy->ApplyAdd(0, 0, 1.0f, target.data(), 64, 1, true);
    // The same stamp again: the copy applies what it rendered for the first call, so its render
    // count stays at 1.
    copy->ApplyAdd(0, 0, 1.0f, target.data(), 64, 1, true);
    EXPECT_EQ(copy->renders, 1);
    // With true as the last argument the call sets the target rather than adding to it; otherwise
    // two calls would leave 126 here.
    EXPECT_EQ(target[63], 63.0f);
    EXPECT_EQ(group.rendered, 0) << "the group object is not touched";
    EXPECT_FALSE(copy->SharedSignalStale(5));
}

// One situation in which a voice joins: when and how much the group's signal was last rendered,
// the clock at the join, and what the group object and the copy must do about it.
struct SyncCase
{
    const char* name;
    int32_t renderStamp; // INT32_MIN: never rendered
    int32_t renderCount;
    int32_t joinStamp;
    // Counts the joining voice too, so 1 means that no other voice keeps the signal going.
    int32_t voiceCount;
    uint8_t freeRunning;
    int32_t advances;
    uint64_t advanced;
    bool takesState;
};

// Takes the shared group object from Sharing and the table row from the parameter interface.
class SyncWithGroup : public Sharing, public testing::WithParamInterface<SyncCase>
{
};

TEST_P(SyncWithGroup, MovesAnIdleGroupObjectOnAndJoinsItsSignal)
{
    const SyncCase& c = GetParam();
    group.freeRunning = c.freeRunning;
    // Without a render the buffer's stamp and count stay as attaching left them, which is the
    // state to be tested.
    if (c.renderStamp != INT32_MIN)
    {
        group.sharedBuffer->stamp = c.renderStamp;
        group.sharedBuffer->count = c.renderCount;
    }
    group.rendered = 777;
    group.voiceCount = c.voiceCount;
    VoiceCopy copy(group);
    // 5 differs from the group object's 777, so the last check tells whose state the copy ends up
    // with.
    copy->rendered = 5;
    copy->SyncWithGroupInstance(c.joinStamp);
    EXPECT_EQ(group.advances, c.advances) << c.name;
    EXPECT_EQ(group.advanced, c.advanced) << c.name;
    EXPECT_EQ(copy->rendered, c.takesState ? 777 : 5) << c.name;
}

// The idle row was rendered up to 1000 + 1024 = 2024, so joining at 50000 moves it on by 47976. In
// the wrapped row the clock runs 2501 samples past the end of the int32 range, less the 1024
// rendered: 1477. A join at exactly 2024 leaves nothing to move, so no advance is made at all.
INSTANTIATE_TEST_SUITE_P(Table, SyncWithGroup,
                         testing::Values(
                             // The group object's state stands at the end of its last render.
                             SyncCase{"idle", 1000, 1024, 50000, 1, 1, 1, 50000 - 2024, true},
                             SyncCase{"clock wrapped", INT32_MAX - 500, 1024, INT32_MIN + 2000, 1, 1, 1,
                                      2000 + 500 + 1 - 1024, true},
                             SyncCase{"other voices keep it running", 1000, 1024, 50000, 2, 1, 0, 0, true},
                             SyncCase{"joins right after the render", 1000, 1024, 2024, 1, 1, 0, 0, true},
                             SyncCase{"never rendered", INT32_MIN, 0, 50000, 1, 1, 0, 0, true},
                             SyncCase{"not free-running", 1000, 1024, 50000, 1, 0, 0, 0, false}));

TEST_F(Sharing, WithoutTheSharedSignalAJoiningVoiceKeepsItsOwnState)
{
    group.AttachSharedBuffer(false);
    group.voiceCount = 1;
    VoiceCopy copy(group);
    copy->rendered = 5;
    // A voice count of 1 and a late stamp would call for moving the group object on, but with no
    // shared signal attached neither object changes.
    copy->SyncWithGroupInstance(9999);
    EXPECT_EQ(group.advances, 0);
    EXPECT_EQ(copy->rendered, 5);
}

TEST(SharedLfo, AVoiceJoiningAnIdleLfoContinuesItsFreeRunningPhase)
{
    ModulationArea area;
    MemoryPool pool;
    CreatedModulator created = CreateInternalModulator(pool, 1, 0);
    auto& group = static_cast<SineLfo&>(*created.module);
    group.SetBufferBase(area.data());
    group.slotIndex = 0;
    group.SetSampleRate(44100.0f);
    group.SetFrequency(1.0f);
    // No fade-in, so the level does not depend on how long ago a voice was triggered, and the
    // output can be held against a reference that never paused.
    group.SetFadeIn(0.0f);
    group.SetSmoothing(1.0f);
    group.shared = 1;
    group.SetSharedBufferEnabled(true);
    group.AttachSharedBuffer(true);
    group.Trigger();

    SineLfo reference;
    reference.SetSampleRate(44100.0f);
    reference.SetFrequency(1.0f);
    reference.SetFadeIn(0.0f);
    reference.SetSmoothing(1.0f);
    reference.Trigger();

    std::vector<float> out(1024);
    {
        // Raised before the sync, because the count is expected to include the voice that joins.
        ++group.voiceCount;
        VoiceCopy first(group);
        first->Trigger();
        // Comes after Trigger, so that the state taken from the group object is the one the voice
        // goes on to render from.
        first->SyncWithGroupInstance(0);
        first->ApplyAdd(0, 0, 1.0f, out.data(), 1024, 1, true);
        // Back to 0: from here on no voice renders, and the group object's phase stands still at
        // sample 1024.
        --group.voiceCount;
    }
    // Nothing plays for a while; a voice starts 300 samples into a later block.
    const int32_t clock = 11025 * 2;
    // Sample 22350. The sync has to move the group object on by 22350 - 1024 = 21326 samples.
    const int32_t joins = clock + 300;
    ++group.voiceCount;
    VoiceCopy second(group);
    second->Trigger();
    second->SyncWithGroupInstance(joins);
    // The stamp is that of the block's start, not of the join; the 724 samples asked for are the
    // rest of the block.
    second->ApplyAdd(0, clock, 1.0f, out.data(), 1024 - 300, 1, true);

    // The reference renders from sample 0 without a break, so its sample joins + i belongs to
    // out[i].
    const std::vector<float> expected = dsptest::RenderSamples(reference, joins + 724);
    // At 1 Hz a sine of amplitude 1 moves by at most 2 pi / 44100, about 0.00014, per sample, so
    // the tolerance stands for a shift of some 14 samples or more.
    for (int32_t i = 0; i < 724; i += 50)
        EXPECT_NEAR(out[i], expected[joins + i], 2e-3f) << i;
    DestroyModuleInPool(pool, &group);
}

TEST(ModulatorCopies, SitOnSixteenByteBoundariesAndOwnNothing)
{
    ModulationArea area;
    MemoryPool pool;
    CreatedModulator created = CreateInternalModulator(pool, 2, 0);
    ASSERT_NE(created.module, nullptr);
    DspModuleBase& group = *created.module;
    group.SetSharedBufferEnabled(true);
    group.AttachSharedBuffer(true);
    // Gives the group object a stamp that a plain member copy would carry over, so the check below
    // shows that the copy resets its own.
    group.renderStamps[0] = 4096;
    {
        CopyStorage storage(static_cast<size_t>(created.size));
        DspModuleBase* copy = group.CopyInto(storage.get());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 16, 0u);
        EXPECT_EQ(copy->origin, &group);
        EXPECT_EQ(copy->sharedBuffer, group.sharedBuffer);
        // The copy points to the group object's signal but holds no block itself, which is why its
        // destructor cannot release the samples.
        EXPECT_FALSE(copy->sharedBlock.IsAllocated());
        EXPECT_EQ(copy->renderStamps[0], DspModuleBase::UNRENDERED) << "a copy has rendered nothing";
        EXPECT_EQ(copy->ObjectSize(), created.size);
        // The copy lives in the storage's block, so it is destroyed in place; the storage frees
        // the memory.
        copy->~DspModuleBase();
    }
    // The group object's signal outlived the copy.
    group.sharedBuffer->samples[1023] = 1.0f;
    DestroyModuleInPool(pool, &group);

    CreatedModulator controller = CreateControllerModulator(pool, 4);
    auto& source = static_cast<ControllerModulator&>(*controller.module);
    float points[ControllerModulator::TABLE_POINTS] = {};
    points[127] = 0.5f;
    source.SetTable(points);
    {
        CopyStorage storage(static_cast<size_t>(controller.size));
        auto* copy = static_cast<ControllerModulator*>(source.CopyInto(storage.get()));
        // Compares addresses, not contents: a curve set on the group object needs no second table
        // per voice.
        EXPECT_EQ(copy->table, source.table) << "copies read the group object's table";
        copy->~ControllerModulator();
    }
    // The table is still readable after the copy's destructor, so the copy did not take it along.
    EXPECT_EQ(source.table[127], 0.5f);
    DestroyModuleInPool(pool, &source);
}

// The engine renders the voice that would write the shared signal before
// the render threads split the others; then two threads read it at once.
TEST(SharedSignal, TwoRenderThreadsReadItAfterThePrepass)
{
    ModulationArea area;
    MemoryPool pool;
    CreatedModulator created = CreateInternalModulator(pool, 1, 0);
    auto& group = static_cast<SineLfo&>(*created.module);
    group.SetBufferBase(area.data());
    group.slotIndex = 2;
    group.SetSampleRate(44100.0f);
    group.SetFrequency(3.0f);
    group.SetFadeIn(0.0f);
    group.shared = 1;
    group.SetSharedBufferEnabled(true);
    group.AttachSharedBuffer(true);
    group.Trigger();

    // Voice 0 does the prepass on the main thread, voices 1 and 3 go to the first render thread
    // and voices 2 and 4 to the second.
    constexpr int32_t VOICES = 5;
    // 60 blocks of 256 samples are 15360, about 0.35 s: a little more than one cycle at 3 Hz.
    constexpr int32_t BLOCKS = 60;
    constexpr int32_t FRAMES = 256;
    // Held by pointer because a VoiceCopy can be neither copied nor moved when the vector grows.
    std::vector<std::unique_ptr<VoiceCopy<SineLfo>>> voices;
    for (int32_t v = 0; v < VOICES; ++v)
        voices.push_back(std::make_unique<VoiceCopy<SineLfo>>(group));
    // One target per voice, so the threads share the signal they read but no memory they write.
    std::vector<std::vector<float>> targets(VOICES, std::vector<float>(FRAMES));
    std::vector<float> prepass(FRAMES);
    // The one signal the group's voices share, as a single LFO renders it.
    SineLfo reference;
    reference.SetSampleRate(44100.0f);
    reference.SetFrequency(3.0f);
    reference.SetFadeIn(0.0f);
    reference.Trigger();
    std::vector<float> expected(FRAMES);
    // Three parties: the two render threads and the main thread. Each of them waits twice per
    // block, and a missing or extra wait on one side would leave the others hanging.
    std::barrier sync(3);
    // Only the main thread counts here, split by odd and even voices and thus by render thread.
    int32_t mismatches[2] = {};

    auto share = [&](int32_t s)
    {
        for (int32_t block = 0; block < BLOCKS; ++block)
        {
            sync.arrive_and_wait(); // the prepass is done
            const int32_t stamp = block * FRAMES;
            // Share 0 takes the odd voices and share 1 the even ones from 2 up; voice 0 is left
            // out because it has already rendered.
            for (int32_t v = 1 + s; v < VOICES; v += 2)
            {
                (*voices[v])->ApplyMultiply(s, stamp, 1.0f, targets[v].data(), FRAMES, true);
                (*voices[v])->ApplyAdd(s, stamp, 1.0f, targets[v].data(), FRAMES, 1, false);
            }
            sync.arrive_and_wait(); // both shares are done
        }
    };
    std::thread first(share, 0);
    std::thread second(share, 1);
    for (int32_t block = 0; block < BLOCKS; ++block)
    {
        const int32_t stamp = block * FRAMES;
        // Nobody has rendered this stamp yet, so the next call on voice 0 writes the shared signal
        // while both threads still wait.
        EXPECT_TRUE((*voices[0])->SharedSignalStale(stamp));
        (*voices[0])->ApplyMultiply(0, stamp, 1.0f, prepass.data(), FRAMES, true);
        // Once no other voice finds the signal stale, none of them will render, and the threads
        // only read it.
        for (int32_t v = 1; v < VOICES; ++v)
            EXPECT_FALSE((*voices[v])->SharedSignalStale(stamp));
        // The first wait lets the threads start on the block, the second holds until both are
        // done. Only after that may the main thread read the targets.
        sync.arrive_and_wait();
        sync.arrive_and_wait();
        // Rendered once per block, like the shared signal, so both stay at the same sample.
        reference.Render(expected.data(), FRAMES);
        for (int32_t i = 0; i < FRAMES; ++i)
            ASSERT_NEAR(prepass[i], 0.5f * expected[i] + 0.5f, 1e-6f) << block << " " << i;
        for (int32_t v = 1; v < VOICES; ++v)
            for (int32_t i = 0; i < FRAMES; ++i)
            {
                // A bipolar gain of amount 1 maps m to (m + 1) / 2; then m is added.
                const float m = 2.0f * prepass[i] - 1.0f;
                // For a gain of 0.75 the signal was 2 * 0.75 - 1 = 0.5, so the target, set by the
                // multiply and then added to, must be 1.25.
                if (std::fabs(targets[v][i] - (prepass[i] + m)) > 1e-6f)
                    ++mismatches[v & 1];
            }
    }
    first.join();
    second.join();
    EXPECT_EQ(mismatches[0] + mismatches[1], 0);
    // Destroys the copies before the group object that their origin points to.
    voices.clear();
    DestroyModuleInPool(pool, &group);
}

} // namespace
