// Reading an older text patch: the legacy scanner and grammar over a program
// of many zones, with a receiver that does what the loader's list operations
// do with the texts (copies every pushed text, builds the pairs and lists)
// and then drops each list.

#include "engine/patchxml/LegacyPatchGrammar.h"
#include "engine/patchxml/LegacyPatchScanner.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Builds the whole patch as one plain string. Only the zone section depends on the argument; the
// parameters, voice group, five send effects and single group come out the same each time, so the
// size grows almost in step with the zone count.
std::string LegacyProgramText(int zones)
{
    // Makes count V elements with numbered names. The digits of i * 37 are put straight after
    // "0.", so i = 1 gives 0.37 and i = 3 gives 0.111; the values vary in length but do not rise
    // evenly.
    auto values = [](int count, const char* prefix)
    {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += std::string("<V name=\"") + prefix + std::to_string(i) + "\" value=\"0." + std::to_string(i * 37) +
                   "\"/>\n";
        return out;
    };
    std::string text = "<?xml version=\"1.0\"?>\n<Orvl_Program index=\"0\" name=\"Bench\" version=\"0.60\">\n";
    text += "<Parameters>\n" + values(12, "p") + "</Parameters>\n";
    text += "<Polyphony><VoiceGroup index=\"0\" version=\"0.60\">" + values(3, "v") + "</VoiceGroup></Polyphony>\n";
    for (const char* send : {"FXDelay", "FXChorus", "FXFlanger", "FXPhaser", "FXReverb"})
        text += std::string("<") + send + " version=\"0.50\">\n" + values(4, "s") + "</" + send + ">\n";
    text += "<Groups><Orvl_Group index=\"0\" name=\"G\" version=\"0.60\">\n<Parameters>\n" + values(20, "g") +
            "</Parameters>\n<PlayPosOffset version=\"0.50\"/><LoopOffset version=\"0.50\"/>"
            "<SendLevels version=\"0.50\"/><Grain version=\"0.50\"/>\n<Filter version=\"0.50\"/>"
            "<FXCompressor version=\"0.50\"/><FXLoFi version=\"0.50\"/><FXShaper version=\"0.50\"/>"
            "<FXStereo version=\"0.50\"/><FXDistortion version=\"0.50\"/>\n<IntModulators/><ExtModulators/>\n"
            "</Orvl_Group></Groups>\n<Zones>\n";
    // Each zone adds 17 V elements: 12 parameters, 4 in its loop and the sample's file. The file
    // path holds an &amp; entity and backslashes, so the scanner meets more than plain letters in
    // a value.
    for (int z = 0; z < zones; ++z)
        text += "<Orvl_Zone index=\"" + std::to_string(z) + "\" groupIdx=\"0\" version=\"0.60\">\n<Parameters>\n" +
                values(12, "z") + "</Parameters>\n<Loops><Loop index=\"0\" version=\"0.50\">" + values(4, "l") +
                "</Loop></Loops>\n<Sample><V name=\"file\" value=\"C:\\Samples\\Piano &amp; Strings\\note" +
                std::to_string(z) + ".wav\"/></Sample>\n</Orvl_Zone>\n";
    return text + "</Zones>\n</Orvl_Program>\n";
}

// Scanner and receiver in one object, so the grammar takes tokens from it and hands results back
// to it. It keeps a reference to the text and a read position that only moves forward: the string
// must outlive the reader, and a second pass needs a new reader.
class Reader : public LegacyPatchScanner, public LegacyPatchReceiver
{
public:
    explicit Reader(const std::string& text) : text(text) {}
    int32_t LexerInput(char* buffer, int32_t maxCount) override
    {
        // Hands out what is left, up to maxCount. With 100 bytes left and room for 8192 it copies
        // 100; the next call copies nothing and returns 0, which marks the end of the input.
        size_t count = std::min<size_t>(text.size() - position, static_cast<size_t>(maxCount));
        std::memcpy(buffer, text.data() + position, count);
        position += count;
        return static_cast<int32_t>(count);
    }
    int32_t NextToken(const char*& value) override { return Scan(value); }
    bool ReportParseError(const char*) override
    {
        ++errors;
        return false;
    }
    void PushText(const char* value) override { pending.emplace_back(value); }
    std::unique_ptr<LegacyValuePair> TakeValuePair() override
    {
        auto pair = std::make_unique<LegacyValuePair>();
        // Texts wait in the order they were pushed, name before value, so the value comes off the
        // back first. With fewer than two waiting, the pair stays empty instead of popping from an
        // empty vector.
        if (pending.size() >= 2)
        {
            pair->value = std::move(pending.back());
            pending.pop_back();
            pair->name = std::move(pending.back());
            pending.pop_back();
        }
        return pair;
    }
    // The list is owned by the parameter and is freed once the call is over, so its destruction is
    // part of the measured time. Clearing the waiting texts keeps leftovers out of the next list's
    // pairs.
    void HandleValueList(int32_t, int32_t, std::unique_ptr<LegacyValueList> list) override
    {
        lists += list != nullptr ? 1 : 0;
        pending.clear();
    }
    // Each Begin call drops the texts still waiting, so a later TakeValuePair cannot pick up
    // something pushed before the element opened.
    void BeginBank() override { pending.clear(); }
    void EndBank() override {}
    void BeginProgram() override { pending.clear(); }
    void EndProgram() override {}
    void BeginGroup() override { pending.clear(); }
    void EndGroup() override {}
    void BeginZone() override { pending.clear(); }
    void EndZone() override {}
    void BeginPreset() override { pending.clear(); }
    void BeginKit(int32_t) override { pending.clear(); }
    void EndKit() override {}
    void BeginSampleSlot(std::unique_ptr<LegacyValueList>) override { pending.clear(); }
    void EndSampleSlot() override {}
    void AddSlotSample() override { pending.clear(); }

    int errors = 0;
    int lists = 0;

private:
    const std::string& text;
    size_t position = 0;
    std::vector<String> pending;
};

void BM_ParseLegacyText(benchmark::State& state)
{
    const std::string text = LegacyProgramText(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        // A reader starts at position 0 and cannot be rewound, so every iteration makes its own;
        // the text itself is built once, outside the timed loop.
        Reader reader(text);
        benchmark::DoNotOptimize(ParseLegacyPatch(reader));
        if (reader.errors != 0)
            state.SkipWithError("parse error");
    }
    state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
    state.counters["textBytes"] = static_cast<double>(text.size());
}
} // namespace

BENCHMARK(BM_ParseLegacyText)->Arg(128)->Arg(2048);

namespace
{
// Runs the same scanner without grammar or receiver. Set against BM_ParseLegacyText at 2048 zones,
// the difference is the cost of parsing and of copying the texts.
void BM_ScanLegacyText(benchmark::State& state)
{
    const std::string text = LegacyProgramText(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        Reader reader(text);
        const char* value = nullptr;
        int32_t tokens = 0;
        while (reader.Scan(value) != LEGACY_END)
            ++tokens;
        benchmark::DoNotOptimize(tokens);
    }
    state.SetBytesProcessed(static_cast<int64_t>(text.size()) * state.iterations());
}
} // namespace

BENCHMARK(BM_ScanLegacyText)->Arg(2048);
