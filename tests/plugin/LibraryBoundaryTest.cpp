// The built libquaverly.so driven through its VST 2 entry point the way
// hosts and plug-in validators drive it: raw event lists that the host frees
// or reuses between calls, events at and past the end of a block, several
// lists before one block, parameter, pin and text indexes out of range,
// parameter values out of range, the accumulating call without an announced
// block size, foreign state chunks, host parameters kept in the state, rate
// changes from another thread, and a bounded run of random host traffic.
//
// The instance plays its built-in tone on every channel (rooted at A4 =
// 440 Hz, a 10 ms attack, a short fade at its release), so whether a note
// sounds, at which pitch, and whether it ends is measured on the output.

#include "host/VstHost.h"
#include "tests/plugin/LibraryFixture.h"
#include "tests/support/PatchState.h"
#include "tests/support/Signal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{

namespace vst = platform::vst;

using plugintest::LIBRARY;
using testsupport::WithoutTimeStamp;

constexpr int32_t RATE = 44100;
constexpr int32_t MAX_FRAMES = 8192;
constexpr float SOUNDING = 0.01f; // a held note of the built-in tone peaks far above this
constexpr float SILENT = 1e-5f;

struct RawEvent
{
    int32_t frame;
    uint8_t status, data1, data2;
};

RawEvent On(int32_t frame, int key, int channel = 0, int velocity = 100)
{
    return {frame, static_cast<uint8_t>(0x90 | channel), static_cast<uint8_t>(key), static_cast<uint8_t>(velocity)};
}

RawEvent Off(int32_t frame, int key, int channel = 0)
{
    return {frame, static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0};
}

RawEvent Control(int32_t frame, int controller, int value, int channel = 0)
{
    return {frame, static_cast<uint8_t>(0xB0 | channel), static_cast<uint8_t>(controller),
            static_cast<uint8_t>(value)};
}

// A VST 2 event list laid out as a host lays it out: the list header, its
// slots and the MIDI records in one heap block, which the test frees or
// overwrites between the plug-in's calls as hosts do with theirs.
class RawList
{
public:
    explicit RawList(const std::vector<RawEvent>& events)
        : count(events.size()), storage(std::make_unique<std::byte[]>(Bytes(events.size())))
    {
        auto* list = Get();
        list->numEvents = static_cast<int32_t>(count);
        list->reserved = 0;
        auto* records = Records();
        for (size_t i = 0; i < count; ++i)
        {
            vst::VstMidiEvent& e = records[i];
            e = {};
            e.type = vst::kVstMidiType;
            e.byteSize = static_cast<int32_t>(sizeof(vst::VstMidiEvent) - 2 * sizeof(int32_t));
            e.deltaFrames = events[i].frame;
            e.midiData[0] = static_cast<char>(events[i].status);
            e.midiData[1] = static_cast<char>(events[i].data1);
            e.midiData[2] = static_cast<char>(events[i].data2);
            vst::EventSlots(*list)[i] = reinterpret_cast<vst::VstEvent*>(&e);
        }
    }

    vst::VstEvents* Get() { return reinterpret_cast<vst::VstEvents*>(storage.get()); }

    // The host is done with its list and frees it.
    void Free() { storage.reset(); }

    // The host reuses its buffer for something else: every record becomes a
    // note-off of another key at frame 0 and the list says it is empty.
    void Scribble()
    {
        for (size_t i = 0; i < count; ++i)
        {
            vst::VstMidiEvent& e = Records()[i];
            e.deltaFrames = 0;
            e.midiData[0] = static_cast<char>(0x80);
            e.midiData[1] = 1;
        }
        Get()->numEvents = 0;
    }

private:
    static size_t Bytes(size_t n) { return vst::VstEventsBytes(n) + n * sizeof(vst::VstMidiEvent); }
    vst::VstMidiEvent* Records()
    {
        return reinterpret_cast<vst::VstMidiEvent*>(storage.get() + vst::VstEventsBytes(count));
    }

    size_t count;
    std::unique_ptr<std::byte[]> storage;
};

class LibraryBoundary : public plugintest::LibraryFixture
{
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(Load());
    }

    bool Load(const host::HostSettings& settings = {})
    {
        host::HostError error;
        plugin = host::VstHost::Load(LIBRARY, settings, error);
        EXPECT_FALSE(error) << error.message;
        if (plugin == nullptr)
            return false;
        effect = plugin->Effect();
        outputs.assign(static_cast<size_t>(effect->numOutputs), std::vector<float>(MAX_FRAMES, 0.0f));
        outputPointers.clear();
        for (auto& channel : outputs)
            outputPointers.push_back(channel.data());
        plugin->Resume();
        return true;
    }

    void Send(RawList& list) { plugin->Dispatch(vst::effProcessEvents, 0, 0, list.Get()); }

    void Send(const std::vector<RawEvent>& events)
    {
        RawList list(events);
        Send(list);
    }

    // One host block through the record: the buffers are filled with `fill`
    // first, then the replacing (or accumulating) call runs on them.
    void Block(int32_t frames, bool accumulate = false, float fill = 7.0f)
    {
        for (auto& channel : outputs)
            std::fill(channel.begin(), channel.end(), fill);
        float* noInputs[1] = {nullptr};
        (accumulate ? effect->process : effect->processReplacing)(effect, noInputs, outputPointers.data(), frames);
    }

    std::span<const float> Output(int32_t channel, int32_t frames) const
    {
        return {outputs[static_cast<size_t>(channel)].data(), static_cast<size_t>(std::max(frames, 0))};
    }

    // The peak of every output over `frames` rendered in blocks of 512.
    float RenderPeak(int32_t frames)
    {
        float peak = 0.0f;
        for (int32_t done = 0; done < frames; done += 512)
        {
            const int32_t n = std::min(512, frames - done);
            Block(n);
            for (int32_t c = 0; c < effect->numOutputs; ++c)
                peak = std::max(peak, testsupport::Peak(Output(c, n)));
        }
        return peak;
    }

    bool Sounds() { return RenderPeak(RATE / 10) > SOUNDING; }

    // Whether the output has fallen silent: a fifth of a second for the
    // release to fade, then a tenth of a second of silence.
    bool EndsSoon()
    {
        RenderPeak(RATE / 5);
        return RenderPeak(RATE / 10) < SILENT;
    }

    std::unique_ptr<host::VstHost> plugin;
    vst::AEffect* effect = nullptr;
    std::vector<std::vector<float>> outputs;
    std::vector<float*> outputPointers;
};

// The host's list belongs to the host once its call returns: whatever comes
// between the list and the next block with frames (an empty block, a
// switch-off and -on), the host may free or reuse it, and the note it
// carried still plays in that block. The freed case is the one the address
// sanitizer watches; the reused one shows the fault in every build.
TEST_F(LibraryBoundary, TheHostsEventListIsCopiedWhenItArrives)
{
    enum class Between
    {
        EMPTY_REPLACING_BLOCK,
        EMPTY_ACCUMULATING_BLOCK,
        SWITCH_OFF_AND_ON,
        NOTHING,
    };
    for (Between between :
         {Between::EMPTY_REPLACING_BLOCK, Between::EMPTY_ACCUMULATING_BLOCK, Between::SWITCH_OFF_AND_ON,
          Between::NOTHING})
    {
        for (bool freed : {true, false})
        {
            SCOPED_TRACE(testing::Message() << "case " << static_cast<int>(between) << (freed ? " freed" : " reused"));
            RawList list({On(0, 69)});
            Send(list);
            switch (between)
            {
            case Between::EMPTY_REPLACING_BLOCK:
                Block(0);
                break;
            case Between::EMPTY_ACCUMULATING_BLOCK:
                Block(0, true);
                break;
            case Between::SWITCH_OFF_AND_ON:
                plugin->Suspend();
                plugin->Resume();
                break;
            case Between::NOTHING:
                break;
            }
            if (freed)
                list.Free();
            else
                list.Scribble();
            EXPECT_TRUE(Sounds());
            Send({Off(0, 69)});
            EXPECT_TRUE(EndsSoon());
        }
    }
}

// An event at or past the end of its block (or before its start) is played
// at the block's last (or first) frame; the events after it in the host's
// list still count. A note-off there ends the note; a note-on there sounds
// from the next block on.
TEST_F(LibraryBoundary, EventsOutsideTheirBlockStillPlayAndKeepTheOthers)
{
    struct Case
    {
        const char* name;
        std::vector<RawEvent> release; // a 512-frame block that should end the note
    };
    const Case cases[] = {
        {"note-off at the block end", {Off(512, 69)}},
        {"note-off far past the block end", {Off(100000, 69)}},
        {"controller at the block end, then a note-off inside", {Control(512, 1, 64), Off(10, 69)}},
        {"note-off before the block start", {Off(-20, 69)}},
        {"controller at the block end, then a note-off before the start", {Control(600, 7, 100), Off(-1, 69)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Send({On(0, 69)});
        ASSERT_TRUE(Sounds());
        Send(c.release);
        Block(512);
        EXPECT_TRUE(EndsSoon());
        Send({Off(0, 69)}); // whatever happened, leave no note behind
        RenderPeak(RATE / 5);
    }

    for (int32_t frame : {512, 513, 4096})
    {
        SCOPED_TRACE(frame);
        Send({On(frame, 69)});
        Block(512);
        EXPECT_TRUE(Sounds());
        Send({Off(0, 69)});
        EXPECT_TRUE(EndsSoon());
    }
}

// Every list the host sends before a block counts, merged by frame in the
// order they came: an empty second list does not cancel the first, and a
// note-on and a note-off split over two lists play in frame order.
TEST_F(LibraryBoundary, EveryListSentBeforeABlockCounts)
{
    Send({On(0, 69)});
    Send({});
    EXPECT_TRUE(Sounds());
    Send({Off(0, 69)});
    EXPECT_TRUE(EndsSoon());

    struct Case
    {
        const char* name;
        std::vector<RawEvent> first, second;
    };
    const Case cases[] = {
        {"on, then off at the same frame", {On(0, 69)}, {Off(0, 69)}},
        {"off later in the first list, on earlier in the second", {Off(300, 69)}, {On(0, 69)}},
        {"on and off split over lists of two channels", {On(0, 69, 3), Off(200, 60, 4)}, {On(0, 60, 4), Off(100, 69, 3)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Send(c.first);
        Send(c.second);
        Block(512);
        EXPECT_TRUE(EndsSoon());
        Send({Off(0, 69), Off(0, 69, 3), Off(0, 60, 4)});
        RenderPeak(RATE / 5);
    }
}

TEST_F(LibraryBoundary, ParameterValuesAreKeptInsideZeroToOne)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::pair<float, float> cases[] = {{0.25f, 0.25f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {-1.0f, 0.0f},
                                             {2.0f, 1.0f},   {nan, 0.0f},  {inf, 1.0f}, {-inf, 0.0f},
                                             {1e-30f, 1e-30f}};
    for (const auto& [value, stored] : cases)
    {
        SCOPED_TRACE(value);
        plugin->SetParameter(5, value);
        EXPECT_EQ(plugin->GetParameter(5), stored);
    }
}

TEST_F(LibraryBoundary, ParametersOutsideTheCountAreIgnoredAndReadAsZero)
{
    ASSERT_EQ(effect->numParams, 128);
    plugin->SetParameter(127, 0.5f);
    EXPECT_EQ(plugin->GetParameter(127), 0.5f);
    for (int32_t index : {-1, 128, 129, 1023, 1024, std::numeric_limits<int32_t>::min()})
    {
        SCOPED_TRACE(index);
        plugin->SetParameter(index, 0.75f);
        EXPECT_EQ(plugin->GetParameter(index), 0.0f);
    }
    EXPECT_EQ(plugin->GetParameter(127), 0.5f);
}

// Name, label and display texts exist for parameters 0 to 127 only: other
// indexes leave the host's buffer as it was and answer 0.
TEST_F(LibraryBoundary, ParameterTextsAreWrittenOnlyForParametersThatExist)
{
    for (int32_t opcode : {vst::effGetParamName, vst::effGetParamLabel, vst::effGetParamDisplay})
    {
        for (int32_t index : {-3, -2, -1, 128, 1023})
        {
            SCOPED_TRACE(testing::Message() << "opcode " << opcode << " index " << index);
            char text[256];
            std::memset(text, 'Z', sizeof(text));
            EXPECT_EQ(plugin->Dispatch(opcode, index, 0, text), 0);
            EXPECT_TRUE(std::all_of(std::begin(text), std::end(text), [](char c) { return c == 'Z'; }));
        }
    }
    EXPECT_EQ(plugin->ParameterName(0), "#000 (unknown)");
    EXPECT_EQ(plugin->ParameterName(127), "#127 (unknown)");
    EXPECT_EQ(plugin->ParameterDisplay(127), "n/a");
}

// An instrument without inputs has no input pins, and the outputs are the
// two the instance announces: every other index answers 0 and leaves the
// host's record untouched.
TEST_F(LibraryBoundary, PinQueriesAnswerOnlyForPinsThatExist)
{
    ASSERT_EQ(effect->numInputs, 0);
    ASSERT_EQ(effect->numOutputs, 2);
    struct Case
    {
        int32_t opcode;
        int32_t index;
        bool exists;
    };
    const Case cases[] = {
        {vst::effGetInputProperties, -1, false},  {vst::effGetInputProperties, 0, false},
        {vst::effGetInputProperties, 1, false},   {vst::effGetOutputProperties, -1, false},
        {vst::effGetOutputProperties, 2, false},  {vst::effGetOutputProperties, 3, false},
        {vst::effGetOutputProperties, 31, false}, {vst::effGetOutputProperties, 1000, false},
        {vst::effGetOutputProperties, 0, true},   {vst::effGetOutputProperties, 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " index " << c.index);
        vst::VstPinProperties pin;
        std::memset(&pin, 0x7F, sizeof(pin));
        EXPECT_EQ(plugin->Dispatch(c.opcode, c.index, 0, &pin), c.exists ? 1 : 0);
        if (c.exists)
        {
            EXPECT_EQ(std::string(pin.label).rfind("Zm. ", 0), 0u) << pin.label;
            EXPECT_NE(std::memchr(pin.label, '\0', sizeof(pin.label)), nullptr);
            EXPECT_NE(pin.flags & vst::kVstPinIsActive, 0);
        }
        else
        {
            const auto* bytes = reinterpret_cast<const unsigned char*>(&pin);
            EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(pin), [](unsigned char b) { return b == 0x7F; }));
        }
    }
}

// The accumulating call adds the instrument to what the host's buffers hold,
// whether or not the host ever announced a block size: a silent block leaves
// them exactly as they were, a note adds to them.
TEST_F(LibraryBoundary, TheAccumulatingCallAddsWithOrWithoutABlockSize)
{
    for (bool announced : {true, false})
    {
        SCOPED_TRACE(announced ? "block size announced" : "no block size announced");
        plugin->Close();
        host::HostSettings settings;
        settings.announceBlockSize = announced;
        ASSERT_TRUE(Load(settings));

        for (int32_t frames : {64, 512, 3000})
        {
            Block(frames, true, 0.25f);
            for (int32_t c = 0; c < effect->numOutputs; ++c)
                for (float v : Output(c, frames))
                    ASSERT_EQ(v, 0.25f) << frames;
        }
        Send({On(0, 69)});
        float added = 0.0f;
        for (int32_t block = 0; block < 8; ++block)
        {
            Block(512, true, 0.25f);
            for (float v : Output(0, 512))
            {
                ASSERT_TRUE(std::isfinite(v));
                added = std::max(added, std::fabs(v - 0.25f));
            }
        }
        EXPECT_GT(added, SOUNDING);
    }
}

// The state the instance hands out comes back whole; anything else it did
// not write is refused with 0 and changes nothing.
TEST_F(LibraryBoundary, OnlyAStateTheInstanceWroteIsTakenBack)
{
    plugin->SetParameter(3, 0.125f);
    const std::vector<uint8_t> state = plugin->GetChunk(false);
    ASSERT_FALSE(state.empty());

    std::mt19937 random(20240611);
    auto noise = [&random](size_t size)
    {
        std::vector<uint8_t> bytes(size);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random());
        return bytes;
    };
    std::vector<std::pair<const char*, std::vector<uint8_t>>> foreign = {
        {"truncated to half", {state.begin(), state.begin() + static_cast<std::ptrdiff_t>(state.size() / 2)}},
        {"one byte short", {state.begin(), state.end() - 1}},
        {"one byte more", state},
        {"random, 64 bytes", noise(64)},
        {"random, the state's size", noise(state.size())},
        {"random, 1 MB", noise(1 << 20)},
        {"a single byte", {0x51}},
    };
    foreign[2].second.push_back(0);
    std::vector<uint8_t> badHeader = state;
    badHeader[0] ^= 0x20;
    foreign.emplace_back("its header changed", badHeader);
    // The parameter values close the state: its last word is their tag, the
    // word before it their count, and the values precede the count.
    ASSERT_GT(state.size(), 8u);
    const size_t countAt = state.size() - 8;
    uint32_t carried = 0;
    std::memcpy(&carried, &state[countAt], 4);
    ASSERT_GE(carried, static_cast<uint32_t>(effect->numParams));
    ASSERT_GT(countAt, 4 * size_t(carried));
    const size_t valuesAt = countAt - 4 * size_t(carried);
    std::vector<uint8_t> valueTooLarge = state;
    const float two = 2.0f;
    std::memcpy(&valueTooLarge[valuesAt + 4 * 3], &two, 4);
    foreign.emplace_back("a parameter value above 1", valueTooLarge);
    std::vector<uint8_t> countTooLarge = state;
    countTooLarge[countAt + 1] = 0x7f;
    foreign.emplace_back("a parameter count above the ids there are", countTooLarge);
    std::vector<uint8_t> patchCut = state;
    patchCut.erase(patchCut.begin() + static_cast<std::ptrdiff_t>(valuesAt) - 1);
    foreign.emplace_back("its patch one byte short", patchCut);

    for (const auto& [name, bytes] : foreign)
    {
        SCOPED_TRACE(name);
        plugin->SetParameter(3, 0.875f);
        const std::vector<uint8_t> before = plugin->GetChunk(false);
        EXPECT_EQ(plugin->SetChunk(bytes, false), 0);
        EXPECT_EQ(WithoutTimeStamp(plugin->GetChunk(false)), WithoutTimeStamp(before));
        EXPECT_EQ(plugin->GetParameter(3), 0.875f);
    }
    EXPECT_EQ(plugin->SetChunk(state, false), static_cast<intptr_t>(state.size()));
    EXPECT_EQ(plugin->GetParameter(3), 0.125f);
    EXPECT_EQ(WithoutTimeStamp(plugin->GetChunk(false)), WithoutTimeStamp(state));
}

// A host that saves the state saves nothing else: every host parameter
// comes back from it, into the same instance and into a new one.
TEST_F(LibraryBoundary, TheStateCarriesEveryHostParameter)
{
    const int32_t count = effect->numParams;
    auto valueOf = [](int32_t index) { return static_cast<float>(index + 1) / 200.0f; };
    for (int32_t i = 0; i < count; ++i)
        plugin->SetParameter(i, valueOf(i));
    for (bool isPreset : {false, true})
    {
        SCOPED_TRACE(isPreset ? "program chunk" : "bank chunk");
        const std::vector<uint8_t> state = plugin->GetChunk(isPreset);
        ASSERT_FALSE(state.empty());
        for (int32_t i = 0; i < count; ++i)
            plugin->SetParameter(i, 0.9f);
        ASSERT_EQ(plugin->SetChunk(state, isPreset), static_cast<intptr_t>(state.size()));
        for (int32_t i = 0; i < count; ++i)
            ASSERT_EQ(plugin->GetParameter(i), valueOf(i)) << i;

        host::HostError error;
        auto second = host::VstHost::Load(LIBRARY, host::HostSettings{}, error);
        ASSERT_NE(second, nullptr) << error.message;
        ASSERT_EQ(second->SetChunk(state, isPreset), static_cast<intptr_t>(state.size()));
        for (int32_t i = 0; i < count; ++i)
            ASSERT_EQ(second->GetParameter(i), valueOf(i)) << i;
        second->Close();
    }
}

// A host that saves the state saves nothing else: the multi comes back from
// it, into the same instance and into a new one.
TEST_F(LibraryBoundary, TheStateRestoresTheMultiInAnotherInstance)
{
    for (bool isPreset : {false, true})
    {
        SCOPED_TRACE(isPreset ? "program chunk" : "bank chunk");
        const std::vector<uint8_t> state = plugin->GetChunk(isPreset);
        ASSERT_FALSE(state.empty());
        ASSERT_EQ(plugin->SetChunk(state, isPreset), static_cast<intptr_t>(state.size()));

        host::HostError error;
        auto second = host::VstHost::Load(LIBRARY, host::HostSettings{}, error);
        ASSERT_NE(second, nullptr) << error.message;
        ASSERT_EQ(second->SetChunk(state, isPreset), static_cast<intptr_t>(state.size()));
        EXPECT_EQ(WithoutTimeStamp(second->GetChunk(isPreset)), WithoutTimeStamp(state));
        second->Close();
    }
}

// A host's other thread changes the rate back and forth, before the first
// block or while blocks render (as some hosts do without switching the
// instance off): the last rate set is the rate the instance plays at from
// the next block on, whatever rate the host's time record reports (this
// host's says 44100 Hz throughout).
TEST_F(LibraryBoundary, TheLastRateSetFromAnotherThreadIsTheRateUsed)
{
    for (bool whileRendering : {false, true})
    {
        for (int32_t last : {44100, 48000})
        {
            SCOPED_TRACE(testing::Message() << last << (whileRendering ? " while rendering" : " before rendering"));
            plugin->Close();
            ASSERT_TRUE(Load());
            std::atomic<int32_t> calls{0};
            std::thread changer(
                [this, last, &calls]
                {
                    for (int32_t i = 0; i < 100; ++i)
                    {
                        const float rate = i % 2 == 0 ? 48000.0f : 44100.0f;
                        effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, rate);
                        calls.fetch_add(1);
                        std::this_thread::yield();
                    }
                    effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(last));
                    calls.fetch_add(1);
                });
            if (whileRendering)
                while (calls.load() <= 100)
                    Block(256);
            changer.join();

            Send({On(0, 69)});
            std::vector<float> played;
            for (int32_t block = 0; block < 40; ++block)
            {
                Block(512);
                const auto left = Output(0, 512);
                played.insert(played.end(), left.begin(), left.end());
            }
            const auto held = std::span<const float>(played).subspan(static_cast<size_t>(last / 20));
            EXPECT_NEAR(testsupport::EstimateFrequency(held, last), 440.0, 0.5);
        }
    }
}

// Random host traffic, bounded: event lists with frames before, inside and
// past their blocks (some lists split in two, every list freed as soon as it
// is handed over), blocks of 0 to 8192 frames, replacing and accumulating,
// and rate and block-size changes while switched off. Every output stays
// finite, and once every key struck is released the instrument falls silent.
TEST_F(LibraryBoundary, RandomHostTrafficLeavesEveryNoteEndedAndEveryValueFinite)
{
    const uint32_t seed = 0x51A7E5u;
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    auto uniform = [&random](int32_t low, int32_t high)
    { return std::uniform_int_distribution<int32_t>(low, high)(random); };
    constexpr int32_t RATES[] = {22050, 32000, 44100, 48000, 88200, 96000};

    std::set<std::pair<int, int>> struck; // channel, key
    float heard = 0.0f;
    int32_t rate = RATE;
    for (int32_t step = 0; step < 200; ++step)
    {
        if (uniform(0, 19) == 0)
        {
            rate = RATES[uniform(0, 5)];
            ASSERT_TRUE(plugin->Configure(rate, uniform(1, MAX_FRAMES)));
        }
        const int32_t frames = uniform(0, 9) == 0 ? uniform(0, 16) : uniform(1, MAX_FRAMES);
        for (int32_t lists = uniform(0, 2); lists > 0; --lists)
        {
            std::vector<RawEvent> events;
            for (int32_t n = uniform(0, 12); n > 0; --n)
            {
                // Few channels and keys, so that random note-offs often meet their notes.
                const int channel = uniform(0, 3);
                const int key = uniform(57, 68);
                const int32_t frame = uniform(-64, frames + 600);
                switch (uniform(0, 5))
                {
                case 0:
                case 1:
                    events.push_back(On(frame, key, channel, uniform(1, 127)));
                    struck.insert({channel, key});
                    break;
                case 2:
                    events.push_back(Off(frame, key, channel));
                    break;
                case 3:
                    events.push_back(On(frame, key, channel, 0)); // a note-on of velocity 0 releases
                    break;
                case 4:
                    events.push_back(Control(frame, std::array{1, 7, 10, 11}[static_cast<size_t>(uniform(0, 3))],
                                             uniform(0, 127), channel));
                    break;
                default:
                    events.push_back({frame, static_cast<uint8_t>(0xE0 | channel), static_cast<uint8_t>(uniform(0, 127)),
                                      static_cast<uint8_t>(uniform(0, 127))});
                    break;
                }
            }
            RawList list(events);
            Send(list);
            list.Free();
        }
        const bool accumulated = uniform(0, 3) == 0;
        Block(frames, accumulated);
        for (int32_t c = 0; c < effect->numOutputs; ++c)
            for (float v : Output(c, frames))
            {
                ASSERT_TRUE(std::isfinite(v)) << "step " << step;
                heard = std::max(heard, std::fabs(v - (accumulated ? 7.0f : 0.0f)));
            }
    }
    EXPECT_GT(heard, SOUNDING); // the run played notes

    ASSERT_TRUE(plugin->Configure(RATE, 512));
    std::vector<RawEvent> releases;
    for (const auto& [channel, key] : struck)
    {
        releases.push_back(Off(0, key, channel));
        if (releases.size() == 256)
        {
            Send(releases);
            Block(64);
            releases.clear();
        }
    }
    Send(releases);
    EXPECT_TRUE(EndsSoon());
}

} // namespace
