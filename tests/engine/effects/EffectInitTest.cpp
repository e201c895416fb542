/*
 * Checks how an effect record reaches the module in a slot, and which modules the factory can
 * make. A fixture creates a module, applies its record directly and marks the slot valid; tests
 * then change the record and call InitEffectByType again, with a lock for a hand-over to a running
 * module or without one for direct writes. The fake host supplies rate, pool and processing area
 * and counts suspends and gate entries, which shows how each change was carried out. Modules
 * return to the host's current pool, so a test that swaps the pool must put it back before its
 * fixtures end.
 */
#include "engine/effects/EffectInit.h"

#include "engine/base/MemoryPool.h"
#include "engine/dsp/BiquadFilter.h"
#include "engine/dsp/Equalizer.h"
#include "engine/dsp/VersatileFilter.h"
#include "engine/effects/ChorusEffect.h"
#include "engine/effects/CompressorEffect.h"
#include "engine/effects/DelayEffect.h"
#include "engine/effects/EffectFactory.h"
#include "engine/effects/EffectHost.h"
#include "engine/effects/EffectSlotParams.h"
#include "engine/effects/FlangerEffect.h"
#include "engine/effects/GainerEffect.h"
#include "engine/effects/LimiterEffect.h"
#include "engine/effects/LoFiEffect.h"
#include "engine/effects/PhaserEffect.h"
#include "engine/effects/ReverbEffect.h"
#include "engine/effects/SendLevelsEffect.h"
#include "engine/effects/SurroundPannerEffect.h"
#include "platform/memory/PF_VirtualMemory.h"
#include "tests/engine/dsp/DspTestBuffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{

// The engine side as the settings application sees it, with its calls
// counted.
class FakeHost : public EffectHost
{
public:
    float GetSampleRate() const noexcept override { return 44100.0f; }
    float GetTempo() const noexcept override { return 120.0f; }
    float* GetProcessingArea() const noexcept override { return area.data(); }
    // Goes through the pointer, so a test can exchange the pool while the host stays the same.
    MemoryPool& GetEffectPool() noexcept override { return *pool; }
    void SuspendRendering() override { ++suspends; }
    void ResumeRendering() override { ++resumes; }
    // Returns true when the worker is busy. The entry is counted in either case, so a refused
    // application still has to leave the gate for the counts to match.
    bool EnterWorkerGate() noexcept override
    {
        ++gateEntries;
        return workerBusy;
    }
    void LeaveWorkerGate() noexcept override { ++gateExits; }

    // Mutable because GetProcessingArea is const but hands out a writable pointer.
    mutable dsptest::ProcessingArea area;
    MemoryPool ownPool;
    // Points into this same object by default, so a copied host would keep using the pool of the
    // original.
    MemoryPool* pool = &ownPool;
    int suspends = 0;
    int resumes = 0;
    int gateEntries = 0;
    int gateExits = 0;
    bool workerBusy = false;
};

// A lock for the hand-over, created for the test's life.
struct Lock
{
    // EXPECT rather than ASSERT, since a fatal assertion returns from its function and cannot be
    // used in a constructor.
    Lock() { EXPECT_TRUE(section.Create()); }
    ~Lock() { section.Destroy(); }
    GP_CriticalSection section;
};

// A module of the record's type in a slot, made and prepared the way a
// rebuild does it, the record applied directly.
struct SlotFixture
{
    // The slot becomes valid only after the record has been applied, so the first application
    // always meets a module that no render can see. Passing valid as false keeps it hidden
    // afterwards as well.
    SlotFixture(FakeHost& host, EffectSlotParams& record, bool valid = true) : host(host)
    {
        CreateSlotModule(slot, host.GetEffectPool(), record.type, record.filter.subtype);
        EXPECT_NE(slot.object, nullptr);
        auto* module = static_cast<ProcessingModule*>(slot.object);
        module->identity = record.GetModuleIdentity();
        // Area and rate come before the record is applied, because coefficients such as the
        // limiter's release are computed from the rate at that moment.
        module->SetBufferBase(host.GetProcessingArea());
        module->SetSampleRate(host.GetSampleRate());
        // No lock means direct writes, and the final false says that the call does not come from
        // the background worker.
        InitEffectByType(record, &host, slot, nullptr, false);
        slot.valid = valid ? 1 : 0;
    }
    // Uses the pool the host points to now, which must be the one the module was made from.
    ~SlotFixture() { DestroyModuleInPool(host.GetEffectPool(), slot.object); }
    // Reads slot.object afresh on each call, so it also finds a module that has replaced the first
    // one. T must be the object's class or a base of it.
    template <typename T> T& As() { return *dynamic_cast<T*>(slot.object); }

    FakeHost& host;
    ModuleSlot slot;
};

EffectSlotParams Record(EffectType type)
{
    EffectSlotParams record;
    record.type = type;
    return record;
}

// The coefficient computations reached through the slot's record.
TEST(EffectInit, ComputesTheCoefficientsOfTheRecord)
{
    FakeHost host;
    EffectSlotParams compressor = Record(EffectType::COMPRESSOR);
    // With threshold and ratio both 0.5 the expected depth gain is the square root of 0.5.
    compressor.compressor.model = CompressorParams::MODEL_CLASSIC;
    compressor.compressor.threshold = 0.5f;
    compressor.compressor.ratio = 0.5f;
    compressor.compressor.attack = 0.0f;
    SlotFixture c(host, compressor);
    EXPECT_NEAR(c.As<CompressorEffect>().depthGain, 0.70710678f, 1e-5f);
    EXPECT_NEAR(c.As<CompressorEffect>().attackFactor, 0.625, 1e-9);

    EffectSlotParams lofi = Record(EffectType::LOFI);
    lofi.lofi.bits = 0.5f;
    lofi.lofi.downSample = 0.0001f;
    SlotFixture l(host, lofi);
    // The scale of 256 is 2 to the power of 8, which a float holds exactly, so it is compared
    // without a tolerance.
    EXPECT_EQ(l.As<LoFiEffect>().scaleUp, 256.0f);
    EXPECT_NEAR(l.As<LoFiEffect>().holdStep, 882.0f, 1e-3f);

    EffectSlotParams limiter = Record(EffectType::LIMITER);
    limiter.limiter.inGain = 2.0f;
    limiter.limiter.rlsTime = 1000.0f;
    SlotFixture m(host, limiter);
    EXPECT_EQ(m.As<LimiterEffect>().inputGain, 2.0f);
    // The expected value is ln 2 divided by the 44100 frames of one second, for a release time of
    // 1000 milliseconds.
    EXPECT_NEAR(m.As<LimiterEffect>().releaseCoefficient, 0.693147f / 44100.0f, 1e-9f);
}

// The versatile filter's stage controls: shifts of 80 semitones per unit,
// saturating at 0 and 80, and an output gain of 10^(3 (v - 0.5)).
TEST(EffectInit, VersatileShiftsAndGain)
{
    FakeHost host;
    struct Case
    {
        float shift, gain;
        float semitones, level;
    };
    // A shift of 1.5 would be 120 semitones and stops at 80, -0.2 stops at 0, and 0.25 gives 20.
    // Gains of 1, 0.5 and 0 give 10^1.5, 1 and 10^-1.5.
    for (const Case c : {Case{1.5f, 1.0f, 80.0f, 31.6227766f}, Case{-0.2f, 0.5f, 0.0f, 1.0f},
                         Case{0.25f, 0.0f, 20.0f, 0.0316227766f}})
    {
        EffectSlotParams record = Record(EffectType::FILTER);
        record.filter.subtype = FILTER_VERSATILE;
        record.filter.shiftB = c.shift;
        record.filter.shiftC = c.shift;
        record.filter.gain = c.gain;
        SlotFixture fixture(host, record);
        auto& filter = fixture.As<VersatileFilter>();
        EXPECT_NEAR(filter.shift2, c.semitones, 1e-4f) << c.shift;
        EXPECT_NEAR(filter.shift3, c.semitones, 1e-4f) << c.shift;
        // The tolerance grows with the level, because the expected levels span a factor of 1000.
        EXPECT_NEAR(filter.filterGain, c.level, c.level * 1e-5f) << c.gain;
    }
}

// An equaliser takes as many bands from the record as it has.
TEST(EffectInit, EqualisersTakeTheirBands)
{
    FakeHost host;
    EffectSlotParams record = Record(EffectType::FILTER);
    record.filter.freq_1 = 100.0f;
    record.filter.gain_1 = 2.0f;
    record.filter.freq_2 = 1000.0f;
    record.filter.gain_2 = 0.5f;
    // The subtype chooses the class that the fixture creates, so it has to be set before the
    // fixture is built.
    record.filter.subtype = FILTER_EQ_1;
    SlotFixture one(host, record);
    EXPECT_EQ(one.As<Eq1Band>().bands[0].bandGain, 2.0f);
    record.filter.subtype = FILTER_EQ_3;
    SlotFixture three(host, record);
    const Eq3Band& eq = three.As<Eq3Band>();
    EXPECT_EQ(eq.bands[0].bandGain, 2.0f);
    EXPECT_EQ(eq.bands[1].bandGain, 0.5f);
    // The first two positions follow from 100 and 1000. The third band keeps the record's default
    // frequency, which has to lie above them.
    EXPECT_LT(eq.bands[0].targetPosition, eq.bands[1].targetPosition);
    EXPECT_LT(eq.bands[1].targetPosition, eq.bands[2].targetPosition);
}

// The common header: the bypass flag always, the output level except for
// send levels, the dry level and the send output only for the send-capable
// types.
TEST(EffectInit, AppliesTheHeaderByType)
{
    struct Case
    {
        EffectType type;
        float gain, dry;
        int32_t routing;
    };
    // The shaper takes the level but keeps a dry level of 0 and a routing of -1, send levels keep
    // a gain of 1 as well, and the gainer takes all three values.
    const Case cases[] = {{EffectType::SHAPER, 0.25f, 0.0f, -1},
                          {EffectType::SEND_LEVELS, 1.0f, 0.0f, -1},
                          {EffectType::GAINER, 0.25f, 0.75f, 3}};
    FakeHost host;
    for (const Case& c : cases)
    {
        EffectSlotParams record = Record(c.type);
        // Each value differs from what an untouched module holds, so a field that was wrongly
        // applied or wrongly skipped shows up.
        record.outLevel = 0.25f;
        record.outLevelDry = 0.75f;
        record.sendFXOutPartition = 3;
        record.bypass = true;
        SlotFixture fixture(host, record);
        auto& module = fixture.As<ProcessingModule>();
        EXPECT_EQ(module.bypassed, 1) << static_cast<int>(c.type);
        EXPECT_EQ(module.gain, c.gain) << static_cast<int>(c.type);
        EXPECT_EQ(module.dryLevel, c.dry) << static_cast<int>(c.type);
        EXPECT_EQ(module.outputRouting, c.routing) << static_cast<int>(c.type);
    }
}

// Under the lock a gainer's new gain glides (only the target is handed
// over), the send levels jump (written directly), a filter's new cutoff
// glides while a direct write puts it in place.
TEST(EffectInit, LockedHandOverAgainstDirectWrites)
{
    FakeHost host;
    Lock lock;

    EffectSlotParams gainer = Record(EffectType::GAINER);
    SlotFixture g(host, gainer);
    gainer.gainer.gain = 0.5f;
    // The second application to the same slot, now with the lock, stands for a change while the
    // module is playing.
    InitEffectByType(gainer, &host, g.slot, &lock.section, false);
    EXPECT_EQ(g.As<GainerEffect>().gainTarget, 0.5f);
    // Nothing is processed in this test, so the current gain stays at its starting point of 1.0
    // and shows that only the target moved.
    EXPECT_EQ(g.As<GainerEffect>().gainCurrent, 1.0f);

    EffectSlotParams levels = Record(EffectType::SEND_LEVELS);
    SlotFixture s(host, levels);
    for (int32_t i = 0; i < SendLevelsParams::SENDS; ++i)
        levels.sendLevels.level[i] = 0.1f * static_cast<float>(i);
    InitEffectByType(levels, &host, s.slot, &lock.section, false);
    for (int32_t i = 0; i < SendLevelsParams::SENDS; ++i)
    {
        // Exact comparison works because both sides come from the same float expression. Target
        // and current level agree at once, so there is no glide.
        EXPECT_EQ(s.As<SendLevelsEffect>().levels[i], 0.1f * static_cast<float>(i)) << i;
        EXPECT_EQ(s.As<SendLevelsEffect>().currentLevels[i], 0.1f * static_cast<float>(i)) << i;
    }

    EffectSlotParams filter = Record(EffectType::FILTER);
    filter.filter.subtype = 6;
    filter.filter.cutoff = 0.3f;
    SlotFixture f(host, filter);
    auto& lowpass = f.As<TwoPoleLowpass>();
    // The fixture applied the record without a lock, so the current cutoff is already in place and
    // not gliding up from a default.
    EXPECT_EQ(lowpass.currentCutoff, 0.3f);
    filter.filter.cutoff = 0.6f;
    InitEffectByType(filter, &host, f.slot, &lock.section, false);
    EXPECT_EQ(lowpass.targetCutoff, 0.6f);
    EXPECT_EQ(lowpass.currentCutoff, 0.3f);
    filter.filter.cutoff = 0.8f;
    // The same slot and module, but without the lock: the current value changes immediately
    // instead of staying at 0.3.
    InitEffectByType(filter, &host, f.slot, nullptr, false);
    EXPECT_EQ(lowpass.currentCutoff, 0.8f);
}

// A structural panner change: directly, the engine is suspended around it
// only when a render can see the module; under the lock a new panner takes
// the slot with the record's header, and when it cannot be had the old one
// stays untouched.
TEST(EffectInit, StructuralPannerChanges)
{
    FakeHost host;
    EffectSlotParams record = Record(EffectType::SURROUND_PANNER);
    record.surroundPanner.sources.count = 2;
    {
        // The inner scope ends this fixture before the locked part begins. Its slot starts
        // invalid, and the test marks it valid by hand further down.
        SlotFixture hidden(host, record, false);
        EXPECT_EQ(host.suspends, 0); // built out of sight
        // A different number of sources changes the structure. With the slot valid, the change has
        // to be enclosed in one suspend and one resume.
        record.surroundPanner.sources.count = 1;
        hidden.slot.valid = 1;
        InitEffectByType(record, &host, hidden.slot, nullptr, false);
        EXPECT_EQ(host.suspends, 1);
        EXPECT_EQ(host.resumes, 1);
        EXPECT_EQ(hidden.As<SurroundPannerEffect>().sources.count, 1);
        // The same structure again: no suspend.
        record.surroundPanner.offsetX = 0.2f;
        InitEffectByType(record, &host, hidden.slot, nullptr, false);
        // Moving an offset leaves the structure as it is, so the count stays at 1.
        EXPECT_EQ(host.suspends, 1);
    }

    Lock lock;
    record.surroundPanner.sources.count = 2;
    SlotFixture live(host, record);
    DspObject* old = live.slot.object;
    // Speaker delays change the structure again, this time under the lock, which calls for a
    // replacement module.
    record.surroundPanner.useSpeakerDelays = true;
    record.outLevel = 0.5f;
    record.bypass = true;
    InitEffectByType(record, &host, live.slot, &lock.section, false);
    // Fatal, because the checks that follow describe the new module and mean nothing if the old
    // one is still in the slot.
    ASSERT_NE(live.slot.object, old);
    auto& fresh = live.As<SurroundPannerEffect>();
    // A new module starts with its own defaults, so the level and the bypass flag have to be
    // carried over from the record.
    EXPECT_EQ(fresh.gain, 0.5f);
    EXPECT_EQ(fresh.bypassed, 1);
    EXPECT_EQ(fresh.useSpeakerDelays, 1);
    EXPECT_EQ(live.slot.size, static_cast<int32_t>(sizeof(SurroundPannerEffect)));
    EXPECT_TRUE(fresh.delayMemory.IsAllocated());
    // Still 1 from the direct change above: the exchange under the lock does not suspend the
    // engine.
    EXPECT_EQ(host.suspends, 1);

    // No room for a new panner: the old one plays on as it was.
    MemoryPool full;
    // A single chunk of 1024 bytes in a pool marked fixed, so creating the replacement panner is
    // meant to fail.
    full.AddChunk(1024);
    full.fixed = true;
    host.pool = &full;
    DspObject* kept = live.slot.object;
    record.surroundPanner.useDopplerEffect = true;
    InitEffectByType(record, &host, live.slot, &lock.section, false);
    // Same object and an unchanged Doppler flag, so the failed change did not reach the live
    // panner even in part.
    EXPECT_EQ(live.slot.object, kept);
    EXPECT_EQ(fresh.useDopplerEffect, 0);
    // The live fixture is destroyed after the full pool and returns its module through host.pool.
    // Without this line it would use a pool that no longer exists and never held the module.
    host.pool = &host.ownPool;
}

// The installed class of a send type, and the background-job gate of the
// convolution type.
struct CountingSend : ProcessingModule
{
    void Process(int32_t, bool) noexcept override {}
    // Shared by all modules of the class, because Apply is a static function without state of its
    // own. The test resets it before each case.
    static inline int applied = 0;
    static MadeModule Create(MemoryPool& pool) noexcept
    {
        return {CreateModuleInPool<CountingSend>(pool), static_cast<int32_t>(sizeof(CountingSend))};
    }
    static void Apply(ProcessingModule& module, const EffectSlotParams& record, EffectHost*,
                      GP_CriticalSection*) noexcept
    {
        // An installed class applies the common header itself, then counts the call.
        ApplyEffectHeader(module, record);
        ++applied;
    }
};

TEST(EffectInit, ConvolutionKeepsToTheBackgroundJobGate)
{
    // The entry is a local whose address is handed over for installation, so the previous class
    // has to be back in place before this function returns.
    const SendEffectClass entry{&CountingSend::Create, &CountingSend::Apply};
    const SendEffectClass* previous = InstallSendEffectClass(EffectType::CONVOLUTION, &entry);
    FakeHost host;
    EffectSlotParams record = Record(EffectType::CONVOLUTION);
    SlotFixture fixture(host, record);
    // The fixture's own application went through, as the worker is idle at first.
    EXPECT_EQ(CountingSend::applied, 1);
    struct Case
    {
        bool busy, fromWorker, withHost;
        int applies;
    };
    // An idle worker lets the record through. A busy one blocks it, unless the call comes from the
    // worker itself. Without a host the record is not applied at all.
    for (const Case c : {Case{false, false, true, 1}, Case{true, false, true, 0}, Case{true, true, true, 1},
                         Case{false, false, false, 0}})
    {
        CountingSend::applied = 0;
        host.workerBusy = c.busy;
        Lock lock;
        InitEffectByType(record, c.withHost ? &host : nullptr, fixture.slot, &lock.section, c.fromWorker);
        EXPECT_EQ(CountingSend::applied, c.applies) << c.busy << c.fromWorker << c.withHost;
    }
    // Every entry is matched by an exit, including the case where the record was refused. A
    // missing exit would leave the gate held.
    EXPECT_EQ(host.gateEntries, host.gateExits);
    // The checks before this line are all nonfatal, so a failure cannot return early and skip
    // putting the previous class back.
    InstallSendEffectClass(EffectType::CONVOLUTION, previous);
}

// The system's memory, with the bytes committed through it counted.
class CountingMemory : public platform::MemorySystem
{
public:
    void* Commit(size_t bytes) override
    {
        // Counts the bytes asked for before forwarding, so a request counts even when the system
        // cannot meet it.
        committed += bytes;
        return platform::SystemMemory().Commit(bytes);
    }
    void Release(void* data, size_t bytes) override { platform::SystemMemory().Release(data, bytes); }
    platform::PageLockResult Lock(void* data, size_t bytes) override
    {
        return platform::SystemMemory().Lock(data, bytes);
    }
    void Unlock(void* data, size_t bytes) override { platform::SystemMemory().Unlock(data, bytes); }
    uint64_t PhysicalMemoryBytes() override { return platform::SystemMemory().PhysicalMemoryBytes(); }
    uint64_t PageLockLimitBytes() override { return platform::SystemMemory().PageLockLimitBytes(); }
    bool SetWorkingSet(uint64_t minBytes, uint64_t maxBytes) override
    {
        return platform::SystemMemory().SetWorkingSet(minBytes, maxBytes);
    }

    size_t committed = 0;
};

// The send-capable classes through their slots: a record applied directly
// sets the module up; a changed record under the lock reaches the running
// module through a temporary that commits no memory (the live module's
// rings stay as they are, with what they hold).
TEST(EffectInit, SendClassesApplyTheirRecordsAndHandOverWithoutNewMemory)
{
    // Each case changes one setting and names a visible effect of it. At 44100 a chorus delay of
    // 10 ms is 441 frames, a reverb pre-delay of 180 ms is 7938, and a delay of 5 ms is 220.5, cut
    // to 220.
    struct Case
    {
        const char* name;
        EffectType type;
        std::function<void(EffectSlotParams&)> change;
        std::function<bool(ProcessingModule&)> changed;
        std::function<EffectDelayLine*(ProcessingModule&)> ring; // null: no ring
    };
    const Case cases[] = {
        {"phaser", EffectType::PHASER, [](EffectSlotParams& r) { r.phaser.feedback = 1.0f; },
         [](ProcessingModule& m) { return static_cast<PhaserEffect&>(m).feedback == 0.85f; }, nullptr},
        {"flanger", EffectType::FLANGER, [](EffectSlotParams& r) { r.flanger.color = 0.5f; },
         [](ProcessingModule& m) { return static_cast<FlangerEffect&>(m).delay == 22; },
         [](ProcessingModule& m) { return &static_cast<FlangerEffect&>(m).line; }},
        {"chorus", EffectType::CHORUS, [](EffectSlotParams& r) { r.chorus.baseDelay = 10.0f; },
         [](ProcessingModule& m) { return static_cast<ChorusEffect&>(m).delayA == 441; },
         [](ProcessingModule& m) { return &static_cast<ChorusEffect&>(m).line; }},
        {"reverb", EffectType::REVERB, [](EffectSlotParams& r) { r.reverb.preDelay = 180.0f; },
         [](ProcessingModule& m) { return static_cast<ReverbEffect&>(m).PreDelayFrames() == 7938; },
         [](ProcessingModule& m) { return &static_cast<ReverbEffect&>(m).combLines[7]; }},
        {"delay", EffectType::DELAY, [](EffectSlotParams& r) { r.delay.time = 5.0f; },
         [](ProcessingModule& m) { return static_cast<DelayEffect&>(m).DelayFrames() == 220; },
         [](ProcessingModule& m) { return &static_cast<DelayEffect&>(m).line; }},
    };
    FakeHost host;
    Lock lock;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EffectSlotParams record = Record(c.type);
        record.outLevel = 0.5f;
        record.outLevelDry = 0.25f;
        record.sendFXOutPartition = 3;
        SlotFixture fixture(host, record);
        auto& module = *static_cast<ProcessingModule*>(fixture.slot.object);
        EXPECT_EQ(module.dryLevel, 0.25f);
        EXPECT_EQ(module.outputRouting, 3);
        // The effect must be absent before the change, or finding it afterwards would prove
        // nothing.
        EXPECT_FALSE(c.changed(module));
        float* storage = nullptr;
        if (c.ring)
        {
            EffectDelayLine& ring = *c.ring(module);
            // Fatal, because the marker is written through this pointer next.
            ASSERT_NE(ring.channelData[0], nullptr);
            storage = ring.channelData[0];
            // A marker in the ring. 0.125 is exact in a float, so it can be compared for equality
            // after the hand-over.
            storage[5] = 0.125f;
        }

        c.change(record);
        record.outLevelDry = 0.75f;
        CountingMemory memory;
        {
            // Installed around the hand-over only, so the memory committed when the module was set
            // up is not counted. The inner scope takes the counter out again before it is read.
            platform::ScopedMemorySystem counted(memory);
            InitEffectByType(record, &host, fixture.slot, &lock.section, false);
        }
        EXPECT_EQ(memory.committed, 0u);
        EXPECT_TRUE(c.changed(module));
        EXPECT_EQ(module.dryLevel, 0.75f);
        if (c.ring)
        {
            // An unchanged address shows that the ring was not replaced, and the marker shows that
            // its contents were not cleared.
            EXPECT_EQ(c.ring(module)->channelData[0], storage);
            EXPECT_EQ(storage[5], 0.125f);
        }
    }
    // The reverb's output level is three times the record's.
    EffectSlotParams reverb = Record(EffectType::REVERB);
    reverb.outLevel = 0.5f;
    SlotFixture fixture(host, reverb);
    EXPECT_EQ(fixture.As<ReverbEffect>().gain, 1.5f);
}

// Which types and filter subtypes have a module, and what a slot creator
// does with a slot that already holds one.
TEST(EffectFactory, ModulesByTypeAndSubtype)
{
    MemoryPool pool;
    struct Case
    {
        EffectType type;
        int32_t subtype;
        bool made;
    };
    // Filter subtypes are not contiguous: 17 and 19 have modules while 18 does not. The casts of
    // 12 and 13 check type values that have none.
    const Case cases[] = {{EffectType::SURROUND_PANNER, 0, true},  {EffectType::GAINER, 0, true},
                          {EffectType::FILTER, 2, true},           {EffectType::FILTER, 4, true},
                          {EffectType::FILTER, 7, true},           {EffectType::FILTER, 8, true},
                          {EffectType::FILTER, 17, true},          {EffectType::FILTER, 19, true},
                          {EffectType::FILTER, 24, true},          {EffectType::FILTER, 5, false},
                          {EffectType::FILTER, 18, false},         {EffectType::FILTER, 20, false},
                          {EffectType::FILTER, 21, false},         {EffectType::FILTER, 0, false},
                          {static_cast<EffectType>(12), 0, false}, {EffectType::PHASER, 0, true},
                          {EffectType::FLANGER, 0, true},          {EffectType::CHORUS, 0, true},
                          {EffectType::REVERB, 0, true},           {EffectType::DELAY, 0, true},
                          {EffectType::CONVOLUTION, 0, true},      {static_cast<EffectType>(13), 0, false}};
    for (const Case& c : cases)
    {
        // A new slot for each case, because the creator leaves an occupied one alone.
        ModuleSlot slot;
        CreateSlotModule(slot, pool, c.type, c.subtype);
        EXPECT_EQ(slot.object != nullptr, c.made) << static_cast<int>(c.type) << "/" << c.subtype;
        EXPECT_EQ(slot.size > 0, c.made);
        // Also called for the cases without a module, where the pointer is null.
        DestroyModuleInPool(pool, slot.object);
    }
    ModuleSlot slot;
    CreateSlotModule(slot, pool, EffectType::GAINER, 0);
    slot.valid = 1;
    DspObject* first = slot.object;
    // Asks for a different type on purpose: the gainer must stay, since replacing it would lose a
    // module that nobody has destroyed.
    CreateSlotModule(slot, pool, EffectType::SHAPER, 0);
    EXPECT_EQ(slot.object, first);
    DestroyModuleInPool(pool, slot.object);
    // Checked last, so it covers every creation and destruction above.
    EXPECT_EQ(pool.Verify(), "");
}

} // namespace
