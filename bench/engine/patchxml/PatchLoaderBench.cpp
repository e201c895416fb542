// Loading a multi patch from memory into a rack (inflate, scanner, grammar,
// element dispatch and the objects' readers, samples made up without
// reading files), scanning it for missing samples, and writing the program
// through the object writers.
#include "engine/model/Program.h"
#include "engine/model/Rack.h"
#include "engine/model/Zone.h"
#include "engine/patchfiles/PatchMemoryStream.h"
#include "engine/patchfiles/PatchPreamble.h"
#include "engine/patchxml/PatchLoaderEngine.h"
#include "engine/patchxml/SampleElement.h"
#include "engine/patchxml/XmlLineWriter.h"
#include "engine/patchxml/XmlObjectWriter.h"
#include "engine/patchxml/XmlPatchLoader.h"
#include "engine/samples/Sample.h"
#include "engine/samples/SampleFormat.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Stands in for the engine behind the loader: it owns the rack being filled and the samples its
// zones point to. Zones hold raw pointers, so the samples must stay alive as long as a zone may
// still use them.
class BenchEngine : public PatchLoaderEngine
{
public:
    Rack& GetRack() noexcept override { return rack; }
    int32_t ReadZoneSampleXml(int32_t programIndex, int32_t zoneIndex, const ParameterSource& list,
                              const Path& folder, bool) override
    {
        // An empty path gives 1 and leaves the zone without a sample; otherwise the zone gets a
        // made-up sample and the result is 0. The program and zone indices must be valid, since
        // both lookups are dereferenced without a check.
        const Path path = ReadStoredSamplePath(list, folder);
        if (path.IsEmpty())
            return 1;
        Zone* zone = rack.GetProgram(programIndex)->GetZone(zoneIndex);
        // The vector holds unique_ptrs, so when it grows only the pointers move and the addresses
        // already stored in zones stay valid.
        samples.push_back(MakeSample(path));
        zone->sample = samples.back().get();
        return 0;
    }
    bool GroupHasUnstreamableSample(int32_t, int32_t) const override { return false; }
    bool IsStreamingAvailable() const noexcept override { return true; }
    int32_t ReloadProgramSamples(int32_t, int32_t, bool, bool) override { return 0; }
    void ClearZoneSelection(int32_t) noexcept override {}
    Path MapSamplePath(const Path& path) const override { return path; }
    void SetLoadProgress(float) noexcept override {}

    // Fills in only the path and the format figures: 44100 frames, two channels, 16-bit. No audio
    // data is set here, so the cost of reading sample files stays out of the results.
    static std::unique_ptr<Sample> MakeSample(const Path& path)
    {
        auto sample = std::make_unique<Sample>();
        sample->path = path;
        sample->frameCount = 44100;
        sample->channelCount = 2;
        sample->storageFormat = static_cast<int32_t>(SampleFormat::INT16);
        return sample;
    }

    Rack rack;
    std::vector<std::unique_ptr<Sample>> samples;
};

// A program of 8 groups and zones zones over them, each zone with a loop.
Program& BuildProgram(BenchEngine& engine, int32_t zones)
{
    // The returned reference points into the engine's rack, so it is good only while that engine
    // lives and its rack is not reset.
    Program& program = *engine.rack.PrepareEmptyProgram(0);
    program.name = String("Bench");
    for (int32_t g = 0; g < 8; ++g)
        program.AddGroup(-1);
    for (int32_t z = 0; z < zones; ++z)
    {
        // AddZone returns the new zone's index, which GetZone turns into the zone. Groups are
        // filled in turn: zone 10 goes to group 2.
        Zone& zone = *program.GetZone(program.AddZone(z % 8));
        Path path;
        path.ParseNative(("/samples/piano/note" + std::to_string(z) + ".wav").c_str());
        engine.samples.push_back(BenchEngine::MakeSample(path));
        zone.sample = engine.samples.back().get();
        // One key per zone, wrapped to stay within the MIDI range 0 to 127; zone 130 lands on key
        // 2 again.
        zone.lowKey = zone.highKey = zone.rootKey = static_cast<int16_t>(z % 128);
        zone.loops[0].mode = 3;
        // The loop ends at frame 21000, well inside the 44100 frames that MakeSample gives each
        // sample.
        zone.loops[0].loopStart = 1000;
        zone.loops[0].loopLength = 20000;
    }
    return program;
}

// A multi of one slot holding the program, as a memory patch.
std::string MultiBytes(int32_t zones, size_t& textSize)
{
    BenchEngine engine;
    BuildProgram(engine, zones);
    PatchMemoryStream text;
    text.Open(nullptr, 0, true);
    PatchPreamble preamble;
    preamble.InitType0();
    preamble.Set16(PatchPreamble::PROGRAM_COUNT, 1);
    // The preamble goes straight to the memory stream, past the counter set up below, so textSize
    // covers the XML alone.
    text.WriteRaw(preamble.bytes, PATCH_PREAMBLE_SIZE);
    // Passes each write on and adds up the sizes asked for. This is how the uncompressed length is
    // learned, as the memory stream's own GetSize gives the length of the finished patch.
    struct Counting : FileStream
    {
        explicit Counting(FileStream& inner) : inner(inner) {}
        uint32_t Write(const void* buffer, uint32_t count) override
        {
            size += count;
            return inner.Write(buffer, count);
        }
        FileStream& inner;
        size_t size = 0;
    } counting(text);
    // The bank's outer elements are written by hand around a single container; indents 0, 1 and 2
    // follow the nesting.
    WriteXmlHeader(counting);
    WriteXmlLine(counting, 0, "<Z2_Bank name=\"Bench\" version=\"0.60\">");
    WriteXmlLine(counting, 1, "<Parameters/>");
    WriteXmlLine(counting, 1, "<Outputs/>");
    WriteXmlLine(counting, 1, "<Slots>");
    WriteContainerXml(*engine.rack.GetContainer(0), counting, 2, SamplePathMode::AS_STORED, Path(), -1);
    WriteXmlLine(counting, 1, "</Slots>");
    WriteXmlLine(counting, 0, "</Z2_Bank>");
    // Closed before its bytes are taken, since compressed data is complete only once its end has
    // been written. The bytes are then copied into a string, because the stream goes away on
    // return.
    text.Close();
    textSize = counting.size;
    return std::string(reinterpret_cast<const char*>(text.GetData()), text.GetSize());
}

// Throughput is counted in uncompressed XML bytes, so the figure does not depend on how well the
// patch compresses.
void BM_LoadMultiFromMemory(benchmark::State& state)
{
    size_t textSize = 0;
    const std::string bytes = MultiBytes(static_cast<int32_t>(state.range(0)), textSize);
    BenchEngine engine;
    for (auto _ : state)
    {
        XmlPatchLoader loader(&engine);
        benchmark::DoNotOptimize(loader.LoadFromMemory(bytes.data(), static_cast<uint32_t>(bytes.size())));
        // Clearing up is kept out of the timing. The rack is reset before the samples are freed
        // because its zones point to them.
        state.PauseTiming();
        engine.rack.Reset();
        engine.samples.clear();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(textSize) * state.iterations());
}

void BM_ScanMultiFromMemory(benchmark::State& state)
{
    size_t textSize = 0;
    const std::string bytes = MultiBytes(static_cast<int32_t>(state.range(0)), textSize);
    SampleReferenceList missing;
    for (auto _ : state)
    {
        // This loader is made without an engine, so there is no rack to reset between iterations
        // and the timer runs without pauses.
        XmlPatchLoader loader;
        benchmark::DoNotOptimize(
            loader.ScanMemoryForMissingSamples(bytes.data(), static_cast<uint32_t>(bytes.size()), missing));
    }
    state.SetBytesProcessed(static_cast<int64_t>(textSize) * state.iterations());
}

// The General MIDI sound set's instruments, as a song's program changes
// load them: one file each, inflate, scanner, grammar, dispatch and readers
// (the zone samples made up without reading files). The set's folder comes
// from QUAVERLY_GM_CONTENT, by default /tmp/gm-content.
constexpr const char* GM_PATCHES[] = {
    "001_Acoustic_Grand_Piano.zqi", // 0.6 MB of text: many zones, modulators with tables
    "001_Standard_Set.zqi",         // a drum kit, 2.3 MB of text
    "049_String_Ensemble_1.zqi",
    "125_Telephone_Ring.zqi",       // one of the smallest
};

// The benchmark argument is an index into GM_PATCHES, and the array is not range-checked here; the
// registration below keeps it in bounds.
void BM_LoadGmPatch(benchmark::State& state)
{
    const char* folder = std::getenv("QUAVERLY_GM_CONTENT");
    const std::string file = std::string(folder != nullptr ? folder : "/tmp/gm-content") + "/Default/" +
                             GM_PATCHES[state.range(0)];
    Path path;
    path.ParseNative(file.c_str());
    BenchEngine engine;
    {
        // A trial load before the loop, so that a missing or unreadable file is reported as
        // skipped instead of being timed as a quick failure.
        XmlPatchLoader loader(&engine);
        if (loader.Load(path, PatchLoadMode::INSTRUMENT, 0, nullptr, false) != XmlPatchLoader::RESULT_LOADED)
        {
            state.SkipWithError(("cannot load " + file).c_str());
            return;
        }
    }
    for (auto _ : state)
    {
        // Clears at the start of the iteration, not the end, because the trial load has already
        // left its program in the rack.
        state.PauseTiming();
        engine.rack.Reset();
        engine.samples.clear();
        state.ResumeTiming();
        XmlPatchLoader loader(&engine);
        benchmark::DoNotOptimize(loader.Load(path, PatchLoadMode::INSTRUMENT, 0, nullptr, false));
    }
    // Shows the file name in the results, where the argument alone would be a bare index.
    state.SetLabel(GM_PATCHES[state.range(0)]);
}

void BM_WriteProgram(benchmark::State& state)
{
    BenchEngine engine;
    Program& program = BuildProgram(engine, static_cast<int32_t>(state.range(0)));
    size_t textSize = 0;
    for (auto _ : state)
    {
        // Throws the bytes away but reports each write as complete, so the object writers are
        // timed without compression or memory growth. The program does not change between
        // iterations, so the size from the last one holds for all of them.
        struct Sink : FileStream
        {
            uint32_t Write(const void*, uint32_t count) override
            {
                size += count;
                return count;
            }
            size_t size = 0;
        } sink;
        WriteProgramXml(program, sink, 0, SamplePathMode::AS_STORED, Path());
        textSize = sink.size;
    }
    state.SetBytesProcessed(static_cast<int64_t>(textSize) * state.iterations());
}
} // namespace

BENCHMARK(BM_LoadMultiFromMemory)->Arg(128)->Arg(2048);
BENCHMARK(BM_ScanMultiFromMemory)->Arg(128)->Arg(2048);
// DenseRange includes both ends, hence the minus one: four names give 0 to 3, and a name added to
// the array is picked up by itself.
BENCHMARK(BM_LoadGmPatch)->DenseRange(0, static_cast<int>(std::size(GM_PATCHES)) - 1);
BENCHMARK(BM_WriteProgram)->Arg(128)->Arg(2048);
