/*
 * Checks how SamplePool shares, counts, frees and renames samples, using small WAV files in a
 * temporary folder. LoadSample returns the sample already held for a path and adds a reference,
 * ReleaseSample takes one away, and a sample without references is either freed or kept for reuse.
 * Other tests cover the voice count that render threads change, the memory and rate figures, and
 * the steps of a save: mark, name, write, switch.
 */
#include "engine/samples/SamplePool.h"

#include "AudioFixtures.h"
#include "platform/rt/PF_Realtime.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace fixtures;

namespace
{

Path NativePath(const std::filesystem::path& file)
{
    Path path;
    path.ParseNative(file.string().c_str());
    return path;
}

class SamplePoolFixture : public testing::Test
{
protected:
    // Writes a 300 Hz sine as a PCM WAV file and returns its path. Writing a name again replaces
    // the file, which is how the tests tell a shared sample from one read anew: the frame count on
    // disk changes, that of the shared sample does not.
    Path Write(const std::string& name, int32_t channels, int32_t frames, int32_t rate = 44100, int32_t bits = 16)
    {
        return NativePath(dir.WriteFile(
            name, Wav(1, channels, rate, bits, PackInts(SineInts(frames, channels, 300, rate, bits), bits, false))));
    }

    // Declared before the pool, so it is destroyed after it: the pool lets go of its samples while
    // their files still exist.
    testsupport::TempDir dir;
    SamplePool pool;
};

} // namespace

TEST_F(SamplePoolFixture, OneFileIsLoadedOnceAndShared)
{
    Path path = Write("a.wav", 2, 1000);
    Sample* first = pool.LoadSample(path, 0);
    ASSERT_NE(first, nullptr);
    // The file changes on disk; the shared sample is not read again.
    Write("a.wav", 2, 10);
    Sample* second = pool.LoadSample(path, 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(pool.ReferenceCount(first), 2);
    EXPECT_EQ(second->frameCount, 1000);

    // The second argument asks for freeing at the last reference. With two references the first
    // release only lowers the count; the second one frees the sample, and first and second dangle
    // from then on.
    pool.ReleaseSample(first, true);
    EXPECT_EQ(pool.ReferenceCount(first), 1);
    ASSERT_EQ(pool.Samples().size(), 1u);
    pool.ReleaseSample(first, true);
    EXPECT_TRUE(pool.Samples().empty());

    // Freed: the next load reads the file as it is now.
    Sample* third = pool.LoadSample(path, 0);
    ASSERT_NE(third, nullptr);
    // The frame count tells the new sample from the old one. Comparing pointers would not do,
    // since the freed address may be handed out again.
    EXPECT_EQ(third->frameCount, 10);
    EXPECT_EQ(pool.ReferenceCount(third), 1);
}

TEST_F(SamplePoolFixture, ReleaseWithoutFreeingKeepsTheSampleForReuse)
{
    Path path = Write("a.wav", 1, 400);
    Sample* sample = pool.LoadSample(path, 0);
    ASSERT_NE(sample, nullptr);
    pool.ReleaseSample(sample, false);
    // A sample without references is no longer listed, yet the pool still holds it: the load below
    // finds the same pointer with its 400 frames, not the 20 now on disk.
    EXPECT_TRUE(pool.Samples().empty());
    Write("a.wav", 1, 20);
    EXPECT_EQ(pool.LoadSample(path, 0), sample);
    EXPECT_EQ(sample->frameCount, 400);
    pool.ReleaseSample(sample, false);
    // Frees what the release above had kept, so sample must not be used after this call.
    pool.FreeUnusedSamples();
    Sample* fresh = pool.LoadSample(path, 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->frameCount, 20);
}

TEST_F(SamplePoolFixture, FailedLoadsAnswerTheirError)
{
    // Starts at a value that is neither success nor the expected code, so the check proves that
    // the pool wrote it.
    int32_t error = -1;
    String detail;
    EXPECT_EQ(pool.LoadSample(NativePath(dir / "missing.wav"), 0, {}, &error, &detail), nullptr);
    EXPECT_EQ(error, ToCode(SampleError::FILE_NOT_FOUND));

    Path broken = NativePath(dir.WriteFile("broken.wav", "RIFF\x10\0\0\0WAVEjunk"));
    EXPECT_EQ(pool.LoadSample(broken, 0, {}, &error, &detail), nullptr);
    EXPECT_EQ(error, ToCode(SampleError::CORRUPT_FILE));
    EXPECT_FALSE(detail.IsEmpty());

    Path mono = Write("mono.wav", 1, 100);
    SampleLoadOptions quad;
    quad.groupChannelCount = 4;
    EXPECT_EQ(pool.LoadSample(mono, 0, quad, &error), nullptr);
    EXPECT_EQ(error, ToCode(SampleError::WRONG_CHANNEL_COUNT));
    // Shared, then asked for by a group of four channels: refused, its
    // references kept. A stereo group takes it (a mono sample counts as two).
    Sample* shared = pool.LoadSample(mono, 0, {}, &error);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(pool.LoadSample(mono, 0, quad, &error), nullptr);
    EXPECT_EQ(error, ToCode(SampleError::WRONG_CHANNEL_COUNT));
    EXPECT_EQ(pool.ReferenceCount(shared), 1);
    SampleLoadOptions stereo;
    stereo.groupChannelCount = 2;
    EXPECT_EQ(pool.LoadSample(mono, 0, stereo, &error), shared);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(pool.ReferenceCount(shared), 2);
    // One of the two references remains, so the sample stays listed.
    pool.ReleaseSample(shared, false);
    EXPECT_TRUE(pool.Samples().size() == 1);
}

TEST_F(SamplePoolFixture, PlayingVoicesUseOnlyTheLow31Bits)
{
    Sample* sample = pool.LoadSample(Write("a.wav", 1, 100), 0);
    ASSERT_NE(sample, nullptr);
    // Bit 31 is set beforehand to show that counting leaves it alone. The low 31 bits hold the
    // number of playing voices, here 0, so two additions give 0x80000002.
    sample->poolEntry->flagWord = 0x80000000u;
    SamplePool::AddPlayingVoice(sample);
    SamplePool::AddPlayingVoice(sample);
    EXPECT_EQ(sample->poolEntry->flagWord, 0x80000002u);
    SamplePool::RemovePlayingVoice(sample);
    SamplePool::RemovePlayingVoice(sample);
    SamplePool::RemovePlayingVoice(sample); // never below 0, never into bit 31
    EXPECT_EQ(sample->poolEntry->flagWord, 0x80000000u);
    // The largest count the low 31 bits can hold. One more would carry into bit 31 and give
    // 0x80000000, a set flag with a count of 0.
    sample->poolEntry->flagWord = 0x7FFFFFFFu;
    SamplePool::AddPlayingVoice(sample); // saturates instead of spilling into bit 31
    EXPECT_EQ(sample->poolEntry->flagWord, 0x7FFFFFFFu);
}

TEST_F(SamplePoolFixture, RenderThreadCallsAllocateNothing)
{
    Sample* sample = pool.LoadSample(Write("a.wav", 1, 100), 0);
    ASSERT_NE(sample, nullptr);
    // Cleared so that the 1 found afterwards comes from the calls inside the realtime scope.
    sample->touched = 0;
    {
        platform::RealtimeScope audio;
        SamplePool::AddPlayingVoice(sample);
        sample->MarkUsed();
        SamplePool::RemovePlayingVoice(sample);
    }
    EXPECT_EQ(sample->touched, 1);
    EXPECT_EQ(SamplePool::PlayingVoices(sample), 0);
}

TEST_F(SamplePoolFixture, BothRenderSharesCountAtOnce)
{
    Sample* sample = pool.LoadSample(Write("a.wav", 1, 100), 0);
    ASSERT_NE(sample, nullptr);
    constexpr int PER_THREAD = 200000;
    // Each thread adds 200000 voices and then removes 100000, which leaves 100000 from each, or
    // 200000 together. Since a thread removes fewer than it has already added, the count cannot
    // reach its floor of 0, where a removal would be dropped and the sum would no longer show lost
    // updates.
    auto work = [&] {
        for (int i = 0; i < PER_THREAD; ++i)
            SamplePool::AddPlayingVoice(sample);
        for (int i = 0; i < PER_THREAD / 2; ++i)
            SamplePool::RemovePlayingVoice(sample);
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(SamplePool::PlayingVoices(sample), PER_THREAD);
}

TEST_F(SamplePoolFixture, MemoryBytesAndEngineRate)
{
    pool.SetEngineRate(44100);
    Sample* stereo24 = pool.LoadSample(Write("s.wav", 2, 3000, 48000, 24), 0);
    ASSERT_NE(stereo24, nullptr);
    EXPECT_DOUBLE_EQ(stereo24->rateRatio, 48000.0 / 44100.0);
    // 3000 frames of 2 channels at 3 bytes: 18000 bytes.
    EXPECT_EQ(stereo24->GetMemoryBytes(false, false), 3000.0 * 2 * 3);

    SampleLoadOptions purged;
    purged.purge = true;
    Sample* header = pool.LoadSample(Write("p.wav", 1, 5000), 0, purged);
    ASSERT_NE(header, nullptr);
    // With the first argument true a purged sample counts as 0 bytes, since no data is held. With
    // false it counts the size of its 5000 frames at 2 bytes.
    EXPECT_EQ(header->GetMemoryBytes(true, false), 0.0);
    EXPECT_EQ(header->GetMemoryBytes(false, false), 5000.0 * 2);

    // Without the streaming extension a streaming request holds the whole
    // sample, which plays from memory (the head alone is counted where the
    // extension streams: StreamingSamplesTest).
    SampleLoadOptions streamed;
    streamed.preloadFrames = 1000;
    streamed.streamsFromDisk = true;
    Sample* whole = pool.LoadSample(Write("h.wav", 1, 8000), 0xF000, streamed);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->streamsFromDisk, 0);
    EXPECT_EQ(whole->ResidentFrames(), 8000);
    EXPECT_EQ(whole->loadFlags, 0xF000u);
    // The second argument limits the count to the resident frames. All 8000 are resident here, so
    // both calls give 16000 bytes.
    EXPECT_EQ(whole->GetMemoryBytes(false, true), 8000.0 * 2);
    EXPECT_EQ(whole->GetMemoryBytes(false, false), 8000.0 * 2);

    // A new engine rate reaches samples that are already loaded: 48000 / 96000 gives 0.5. A rate
    // of 0 cannot be divided by and yields the neutral ratio 1.0.
    pool.SetEngineRate(96000);
    EXPECT_DOUBLE_EQ(stereo24->rateRatio, 0.5);
    pool.SetEngineRate(0);
    EXPECT_DOUBLE_EQ(stereo24->rateRatio, 1.0);
}

TEST_F(SamplePoolFixture, ManySamplesOutgrowTheFirstTable)
{
    std::vector<Sample*> samples;
    Path path = Write("a.wav", 1, 10);
    for (int i = 0; i < SamplePool::TABLE_ENTRIES + 10; ++i)
    {
        // Every copy needs a name of its own, because loading one path repeatedly would return one
        // shared sample and never fill the table.
        Path copy = NativePath(dir.WriteFile("s" + std::to_string(i) + ".wav", testsupport::ReadFileBytes(dir / "a.wav")));
        samples.push_back(pool.LoadSample(copy, 0));
        ASSERT_NE(samples.back(), nullptr) << i;
    }
    SamplePoolEntry* firstEntry = samples.front()->poolEntry;
    SamplePool::AddPlayingVoice(samples.front());
    EXPECT_EQ(pool.Samples().size(), size_t(SamplePool::TABLE_ENTRIES + 10));
    EXPECT_EQ(samples.front()->poolEntry, firstEntry) << "entries never move";
    EXPECT_EQ(SamplePool::PlayingVoices(samples.front()), 1);
}

TEST_F(SamplePoolFixture, SaveMarksAndUniqueNames)
{
    Path a = Write("Piano.wav", 1, 10);
    std::filesystem::create_directories(dir / "other");
    Path b = Write("other/piano.wav", 1, 10);
    Path c = Write("Bass.wav", 1, 10);
    Sample* sa = pool.LoadSample(a, 0);
    Sample* sb = pool.LoadSample(b, 0);
    Sample* sc = pool.LoadSample(c, 0);
    Sample* unmarked = pool.LoadSample(Write("x.wav", 1, 10), 0);
    ASSERT_TRUE(sa && sb && sc && unmarked);
    for (Sample* s : {sa, sb, sc})
        s->saveMark = 1;
    pool.PrepareVolatileSamples();
    std::vector<Sample*> marked;
    pool.CollectMarkedSamples(marked);
    ASSERT_EQ(marked, (std::vector<Sample*>{sa, sb, sc}));
    EXPECT_STREQ(sa->savePath.ToString(PathStyle::SLASH).CStr(), "Piano");
    // Names are compared without regard to case, so "piano" collides with "Piano" from the other
    // folder and gets a number. The sample loaded first keeps the plain name.
    EXPECT_STREQ(sb->savePath.ToString(PathStyle::SLASH).CStr(), "piano 2");
    EXPECT_STREQ(sc->savePath.ToString(PathStyle::SLASH).CStr(), "Bass");
    EXPECT_TRUE(unmarked->savePath.IsEmpty());

    // Paths and marks are cleared separately: after this call the samples are still marked for
    // saving.
    pool.ClearSavePaths();
    EXPECT_TRUE(sa->savePath.IsEmpty());
    EXPECT_EQ(sa->saveMark, 1);
    pool.ClearSaveMarks();
    marked.clear();
    pool.CollectMarkedSamples(marked);
    EXPECT_TRUE(marked.empty());
}

TEST_F(SamplePoolFixture, SwitchToSavedFilesMakesTheCopiesTheSamplesFiles)
{
    Sample* sample = pool.LoadSample(Write("orig.wav", 2, 700), 0);
    Sample* lost = pool.LoadSample(Write("lost.wav", 1, 50), 0);
    ASSERT_TRUE(sample && lost);
    sample->volatileMark = 1;
    Path saved = NativePath(dir / "saved.wav");
    ASSERT_EQ(sample->WriteWav(saved), 0);
    // The pool looks only at marked samples, and savePath has to name the finished copy before the
    // switch. The copy for lost is deliberately not written, so that sample must keep its old path
    // and its data.
    sample->saveMark = 1;
    sample->savePath = saved;
    lost->saveMark = 1;
    lost->savePath = NativePath(dir / "never written.wav");
    EXPECT_EQ(pool.SwitchToSavedFiles(), 1);
    EXPECT_TRUE(sample->path.Equals(saved));
    EXPECT_EQ(sample->volatileMark, 0);
    EXPECT_TRUE(sample->IsDataLoaded());
    EXPECT_EQ(sample->frameCount, 700);
    EXPECT_TRUE(lost->path.Equals(NativePath(dir / "lost.wav")));
    EXPECT_TRUE(lost->IsDataLoaded());
}
