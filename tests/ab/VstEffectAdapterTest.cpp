// The effect adapter: channel compaction and switch-off, the accumulating
// call, the process level, the block's events and parameter queue, MIDI and
// time requests to the host. Driven through the AEffect record where a host
// would drive it.

#include "ab/src/VstEffectAdapter.h"

#include "tests/ab/RecordingHost.h"
#include "tests/ab/TestProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vst = platform::vst;
using abtest::RecordingHost;
using abtest::TestAdapter;

namespace
{

// Owns one sample vector per channel and the pointer table a host would pass. The pointers hold
// the vectors' addresses, so neither vector may be resized afterwards, and a copy's pointers would
// still aim at the source's samples. The default fill of 9 differs from what the processor writes,
// so an untouched sample stands out.
struct Buffers
{
    Buffers(int32_t channels, int32_t frames, float fill = 9.0f)
        : data(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames), fill))
    {
        for (auto& channel : data)
            pointers.push_back(channel.data());
    }
    float** Ptrs() { return pointers.data(); }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

// A host event list whose entries are MIDI events at the given frames, with
// optional non-MIDI entries; it holds exactly its entries.
struct HostList
{
    // Four values make a MIDI event. A fifth replaces the type, so {100, 0xB0, 7, 1, 6} carries
    // plausible MIDI bytes under a type that is not MIDI.
    struct Entry
    {
        int32_t frame;
        uint8_t status, data1, data2;
        int32_t type = vst::kVstMidiType;
    };
    // Both vectors get their full size before any address is taken, because the slots written
    // below point straight into `events`. A later reallocation would leave the list pointing at
    // freed memory.
    explicit HostList(const std::vector<Entry>& entries)
        : events(entries.size()), storage(vst::VstEventsBytes(entries.size()))
    {
        list = reinterpret_cast<vst::VstEvents*>(storage.data());
        list->numEvents = static_cast<int32_t>(entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
        {
            vst::VstMidiEvent& e = events[i];
            e.type = entries[i].type;
            // The size counts what follows the type and byteSize fields, the same rule as the
            // sizeof minus 8 used for the sysex dumps further down.
            e.byteSize = 24;
            e.deltaFrames = entries[i].frame;
            e.midiData[0] = static_cast<char>(entries[i].status);
            e.midiData[1] = static_cast<char>(entries[i].data1);
            e.midiData[2] = static_cast<char>(entries[i].data2);
            vst::EventSlots(*list)[i] = reinterpret_cast<vst::VstEvent*>(&e);
        }
    }
    std::vector<vst::VstMidiEvent> events;
    std::vector<std::byte> storage;
    // Points into `storage`, so it is valid only while this HostList lives.
    vst::VstEvents* list;
};

// The counts set the effect's own channels; the processor keeps its default of 2 and 2 unless a
// test changes it. With the default callback a test declares its RecordingHost first, so the
// adapter is destroyed before the recorder. Passing nullptr runs the adapter without a host.
std::unique_ptr<TestAdapter> MakeAdapter(int32_t inputs = 2, int32_t outputs = 2,
                                         vst::AudioMasterCallback host = &RecordingHost::Callback)
{
    return std::make_unique<TestAdapter>(host, inputs, outputs);
}

} // namespace

// The processor sees a dense list of channels: with channel 1 of 3 off, host channels 0 and 2
// arrive as its channels 0 and 1, on both the input and the output side. The pointers are the
// host's own, so nothing is copied on the way.
TEST(VstEffectAdapter, SwitchedOffChannelsAreLeftOutAndZeroFilled)
{
    RecordingHost recorder;
    auto adapter = MakeAdapter(3, 3);
    adapter->processor.outputs = 3;
    adapter->SetChannelOff(true, 1, true);
    adapter->SetChannelOff(false, 1, true);
    EXPECT_TRUE(adapter->IsChannelOff(true, 1));
    EXPECT_FALSE(adapter->IsChannelOff(true, 0));
    EXPECT_FALSE(adapter->IsChannelOff(true, 99)); // out of range is never off
    Buffers in(3, 64, 0.25f), out(3, 64);
    vst::AEffect* record = adapter->GetAEffect();
    record->processReplacing(record, in.Ptrs(), out.Ptrs(), 64);

    const abtest::TestProcessor& p = adapter->processor;
    EXPECT_EQ(p.lastOutputCount, 2);
    EXPECT_EQ(p.lastOutputs[0], out.Ptrs()[0]);
    EXPECT_EQ(p.lastOutputs[1], out.Ptrs()[2]);
    EXPECT_EQ(p.lastInputCount, 2);
    EXPECT_EQ(p.lastInputs[0], in.Ptrs()[0]);
    EXPECT_EQ(p.lastInputs[1], in.Ptrs()[2]);
    // The fill was 9, so zeros here mean the adapter cleared the channel itself; the processor was
    // never handed it.
    for (float x : out.data[1])
        ASSERT_EQ(x, 0.0f);
    // The processor's second output landed in host channel 2, up to the last frame of the block.
    EXPECT_EQ(out.data[2][63], 0.5f);

    // A null host pointer is skipped and never written.
    float* gappy[3] = {out.Ptrs()[0], nullptr, out.Ptrs()[2]};
    // Output 1 is switched on again so that the null pointer alone is the reason for leaving it
    // out.
    adapter->SetChannelOff(true, 1, false);
    record->processReplacing(record, in.Ptrs(), gappy, 64);
    EXPECT_EQ(p.lastOutputCount, 2);
    EXPECT_EQ(p.lastOutputs[1], out.Ptrs()[2]);
}

// The level is asked for around each block, but SetOffline is called only on a change: three
// offline blocks give one "on" call, and three realtime blocks after them give one "off" call.
TEST(VstEffectAdapter, TheOfflineProcessLevelIsPassedOnWhenItChanges)
{
    RecordingHost recorder;
    recorder.answers[vst::audioMasterGetCurrentProcessLevel] = vst::kVstProcessLevelOffline;
    auto adapter = MakeAdapter();
    Buffers out(2, 32);
    vst::AEffect* record = adapter->GetAEffect();
    for (int32_t i = 0; i < 3; ++i)
        record->processReplacing(record, nullptr, out.Ptrs(), 32);
    EXPECT_EQ(adapter->processor.offlineOn, 1);
    EXPECT_EQ(adapter->processor.offlineOff, 0);
    EXPECT_TRUE(adapter->IsOffline());
    recorder.answers[vst::audioMasterGetCurrentProcessLevel] = vst::kVstProcessLevelRealtime;
    for (int32_t i = 0; i < 3; ++i)
        record->processReplacing(record, nullptr, out.Ptrs(), 32);
    EXPECT_EQ(adapter->processor.offlineOn, 1);
    EXPECT_EQ(adapter->processor.offlineOff, 1);
}

// The accumulating call adds, through the scratch buffers of the announced
// block size or, without them, through built-in ones of its own.
TEST(VstEffectAdapter, AccumulatingCallAddsWithOrWithoutScratchBuffersOfTheBlockSize)
{
    // Without inputs or a host the processor writes its constant 0.5. Over a fill of 9 an added
    // block gives 9.5, while an overwritten one would give 0.5 and a skipped one 9.
    auto adapter = MakeAdapter(0, 2, nullptr);
    vst::AEffect* record = adapter->GetAEffect();
    Buffers out(2, 1000, 9.0f);
    record->process(record, nullptr, out.Ptrs(), 1000); // no block size announced yet
    EXPECT_EQ(adapter->GetScratchCapacity(), 0);
    EXPECT_EQ(out.data[0][0], 9.5f);
    // The last frame of the last channel shows that the whole block was covered, not just a first
    // piece of it.
    EXPECT_EQ(out.data[1][999], 9.5f);

    record->dispatcher(record, vst::effSetBlockSize, 0, 1024, nullptr, 0.0f);
    EXPECT_EQ(adapter->GetScratchCapacity(), 1024);
    // The announced size and the capacity part ways here: a smaller announcement changes
    // GetBlockSize but keeps the larger buffers.
    record->dispatcher(record, vst::effSetBlockSize, 0, 512, nullptr, 0.0f);
    EXPECT_EQ(adapter->GetScratchCapacity(), 1024); // buffers only grow
    EXPECT_EQ(adapter->GetBlockSize(), 512);

    Buffers sum(2, 256, 9.0f);
    record->process(record, nullptr, sum.Ptrs(), 256);
    EXPECT_EQ(sum.data[0][255], 9.5f);
    EXPECT_EQ(sum.data[1][0], 9.5f);

    // An announcement no buffer can be made for leaves none: the call then
    // works through its built-in buffers instead of reading a missing one.
    record->dispatcher(record, vst::effSetBlockSize, 0, 1 << 30, nullptr, 0.0f);
    EXPECT_EQ(adapter->GetScratchCapacity(), 0);
    Buffers big(2, 4096, 9.0f);
    record->process(record, nullptr, big.Ptrs(), 4096);
    EXPECT_EQ(big.data[1][4095], 9.5f);

    // A normal announcement after the failed one brings the buffers back, so the failure does not
    // stick.
    record->dispatcher(record, vst::effSetBlockSize, 0, 1024, nullptr, 0.0f);
    EXPECT_EQ(adapter->GetScratchCapacity(), 1024);
    adapter->CloseInstance(); // frees them
    EXPECT_EQ(adapter->GetScratchCapacity(), 0);
    // Processing still has to work after closing, when the scratch buffers are gone and capacity
    // is 0 again.
    Buffers again(2, 16, 9.0f);
    record->process(record, nullptr, again.Ptrs(), 16);
    EXPECT_EQ(again.data[0][0], 9.5f);
}

// With 256 announced, 1000 frames are rendered as 256 + 256 + 256 + 232. Event positions are given
// for the whole block and must be rebased to the piece that contains them.
TEST(VstEffectAdapter, LongAccumulatingBlocksGoThroughInPiecesWithTheirEvents)
{
    auto adapter = MakeAdapter(0, 2, nullptr);
    // The counter runs on across Process calls, so each output frame tells which internal frame it
    // came from.
    adapter->processor.signal = abtest::Signal::COUNTER;
    vst::AEffect* record = adapter->GetAEffect();
    record->dispatcher(record, vst::effSetBlockSize, 0, 256, nullptr, 0.0f);
    HostList events({{10, 0x90, 60, 100}, {700, 0x80, 60, 0}});
    record->dispatcher(record, vst::effProcessEvents, 0, 0, events.list, 0.0f);
    Buffers out(2, 1000, 1.0f);
    record->process(record, nullptr, out.Ptrs(), 1000); // longer than the announced 256

    const abtest::TestProcessor& p = adapter->processor;
    ASSERT_EQ(p.calls, 4);
    EXPECT_EQ(p.frames[0], 256);
    EXPECT_EQ(p.frames[3], 1000 - 768);
    // Frame i must hold the fill of 1 plus i, for example 701 at frame 700. A piece added at the
    // wrong place, added twice or rendered out of order would break the sequence.
    for (int32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(out.data[0][i], 1.0f + static_cast<float>(i)) << i;
    ASSERT_EQ(p.eventCount, 2);
    EXPECT_EQ(p.events[0].call, 0);
    EXPECT_EQ(p.events[0].position, 10);
    EXPECT_EQ(p.events[1].call, 2); // frame 700 is frame 188 of the third piece
    EXPECT_EQ(p.events[1].position, 700 - 512);
}

// A successful GetHostEvent consumes one event at exactly the asked position. `next` then tells
// where the next unread event lies: the same position while more wait there, a later one when they
// are used up, and -1 at the end. The processor's ReadEvents loop relies on this to step through a
// block.
TEST(VstEffectAdapter, HostEventsComeOutByPositionAndStayUnreadUntilAskedForThere)
{
    auto adapter = MakeAdapter(0, 2, nullptr);
    HostList events({{0, 0x90, 60, 100}, {0, 0x90, 64, 90}, {100, 0x80, 60, 0}, {100, 0xB0, 7, 1, 6}});
    adapter->ProcessEvents(events.list);
    SeqMessage m;
    int32_t next = 0;
    ASSERT_TRUE(adapter->GetHostEvent(0, m, EngineHost::SOURCE_ANY, &next));
    EXPECT_EQ(m.data1, 60);
    // Still 0, because the second note-on at frame 0 has not been read.
    EXPECT_EQ(next, 0);
    ASSERT_TRUE(adapter->GetHostEvent(0, m, EngineHost::SOURCE_MIDI, &next));
    EXPECT_EQ(m.data1, 64);
    EXPECT_EQ(m.data2, 90);
    EXPECT_EQ(m.kind, SeqMessageKind::MIDI);
    EXPECT_EQ(m.port, 0u);
    EXPECT_FALSE(adapter->GetHostEvent(0, m, EngineHost::SOURCE_ANY, &next));
    EXPECT_EQ(next, 100);
    // The `next` argument may be null. Asking at 50, where nothing lies, must not use up the event
    // at 100 read just below.
    EXPECT_FALSE(adapter->GetHostEvent(50, m, EngineHost::SOURCE_ANY, nullptr));
    ASSERT_TRUE(adapter->GetHostEvent(100, m, EngineHost::SOURCE_ANY, &next));
    EXPECT_EQ(m.status, 0x80);
    // The last entry is no MIDI event: nothing more, and nothing past the list is read.
    EXPECT_FALSE(adapter->GetHostEvent(100, m, EngineHost::SOURCE_ANY, &next));
    EXPECT_EQ(next, -1);
    EXPECT_FALSE(adapter->GetHostEvent(0, m, 3, &next)); // not a source
    // Resetting rewinds the reading position and keeps the events, so the first note-on comes out
    // again.
    adapter->ResetHostEvents();
    ASSERT_TRUE(adapter->GetHostEvent(0, m, EngineHost::SOURCE_ANY, &next));
    EXPECT_EQ(m.data1, 60);
}

TEST(VstEffectAdapter, AListServesOnlyTheBlockItWasGivenFor)
{
    auto adapter = MakeAdapter(0, 2, nullptr);
    HostList events({{5, 0x90, 60, 100}});
    vst::AEffect* record = adapter->GetAEffect();
    record->dispatcher(record, vst::effProcessEvents, 0, 0, events.list, 0.0f);
    Buffers out(2, 64);
    record->processReplacing(record, nullptr, out.Ptrs(), 64);
    record->processReplacing(record, nullptr, out.Ptrs(), 64);
    // The processor's log spans both blocks, so an event served again in the second block would
    // raise this count to 2.
    ASSERT_EQ(adapter->processor.eventCount, 1);
    EXPECT_EQ(adapter->processor.events[0].position, 5);
    EXPECT_EQ(adapter->processor.events[0].call, 0);
}

// Of the host's sysex events, General MIDI System On reaches the player as
// its short message; any other dump is left out.
TEST(VstEffectAdapter, SystemOnFromTheHostBecomesItsShortMessage)
{
    auto adapter = MakeAdapter(0, 2, nullptr);
    // The two dumps differ only in their fifth byte, so a match on the leading bytes alone would
    // let the wrong one through.
    const char systemOn[6] = {'\xF0', '\x7E', '\x7F', '\x09', '\x01', '\xF7'};
    const char systemOff[6] = {'\xF0', '\x7E', '\x7F', '\x09', '\x02', '\xF7'};
    vst::VstMidiSysexEvent dumps[2] = {};
    // The dump to be left out comes first, at frame 4, and System On follows at frame 5. This
    // shows that a skipped entry does not end the reading of the list.
    const char* bodies[2] = {systemOff, systemOn};
    std::vector<std::byte> storage(vst::VstEventsBytes(2));
    auto* list = reinterpret_cast<vst::VstEvents*>(storage.data());
    list->numEvents = 2;
    for (int i = 0; i < 2; ++i)
    {
        dumps[i].type = vst::kVstSysExType;
        // byteSize excludes the type and byteSize fields themselves, which take eight bytes.
        dumps[i].byteSize = static_cast<int32_t>(sizeof(vst::VstMidiSysexEvent)) - 8;
        dumps[i].deltaFrames = 4 + i;
        // The length includes the framing bytes 0xF0 and 0xF7.
        dumps[i].dumpBytes = 6;
        // The cast is needed because the event's field points to non-const char.
        dumps[i].sysexDump = const_cast<char*>(bodies[i]);
        vst::EventSlots(*list)[i] = reinterpret_cast<vst::VstEvent*>(&dumps[i]);
    }
    adapter->ProcessEvents(list);
    SeqMessage m;
    int32_t next = 0;
    EXPECT_FALSE(adapter->GetHostEvent(4, m, EngineHost::SOURCE_ANY, &next));
    ASSERT_TRUE(adapter->GetHostEvent(5, m, EngineHost::SOURCE_ANY, &next));
    EXPECT_EQ(m.status, GM_SYSTEM_ON_STATUS);
    EXPECT_EQ(m.data1, GM_SYSTEM_ON_DATA1);
    EXPECT_EQ(m.data2, GM_SYSTEM_ON_DATA2);
}

// The block's events are copies, taken when each list arrives: lists merge
// in frame order (arrival order within a frame), an empty block keeps them
// for the next one, frames past the block play at its last frame, and what
// the store cannot hold is dropped and counted.
TEST(VstEffectAdapter, HostListsAreCopiedMergedAndKeptInsideTheBlock)
{
    auto adapter = MakeAdapter(0, 2, nullptr);
    vst::AEffect* record = adapter->GetAEffect();
    {
        // The entries are out of frame order on purpose, and 700 lies far beyond the 64 frames
        // rendered later.
        HostList first({{700, 0xB0, 1, 2}, {10, 0x90, 60, 100}});
        // Covers a tie with the first list at frame 10, a negative frame, and an entry whose type
        // is not MIDI.
        HostList second({{10, 0x80, 60, 0}, {-4, 0x90, 62, 100}, {3, 0xF0, 0, 0, 6}});
        record->dispatcher(record, vst::effProcessEvents, 0, 0, first.list, 0.0f);
        record->dispatcher(record, vst::effProcessEvents, 0, 0, second.list, 0.0f);
    } // the host's lists are gone
    Buffers out(2, 64);
    // A block of zero frames must neither reach the processor nor use up the waiting events.
    record->processReplacing(record, nullptr, out.Ptrs(), 0);
    record->processReplacing(record, nullptr, out.Ptrs(), 64);
    const abtest::TestProcessor& p = adapter->processor;
    // Five entries went in and the one that is not MIDI was left out.
    ASSERT_EQ(p.eventCount, 4);
    // Frame -4 is raised to 0, the two events at 10 keep their arrival order (note-on from the
    // first list, note-off from the second), and 700 is lowered to 63, the last frame of the
    // block.
    const int32_t positions[] = {0, 10, 10, 63};
    const uint8_t statuses[] = {0x90, 0x90, 0x80, 0xB0};
    for (int32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(p.events[i].call, 0) << i; // the empty block never reached the processor
        EXPECT_EQ(p.events[i].position, positions[i]) << i;
        EXPECT_EQ(p.events[i].message.status, statuses[i]) << i;
    }

    // All entries share frame 1 and exceed the store by five, so exactly five are dropped.
    std::vector<HostList::Entry> many(VstEffectAdapter::HOST_EVENT_CAPACITY + 5, {1, 0x90, 60, 1});
    HostList full(many);
    record->dispatcher(record, vst::effProcessEvents, 0, 0, full.list, 0.0f);
    EXPECT_EQ(adapter->GetDroppedHostEventCount(), 5);
    record->processReplacing(record, nullptr, out.Ptrs(), 64);
    // This count can only be reached while 4 + HOST_EVENT_CAPACITY stays within
    // TestProcessor::MAX_LOG, since the processor stops recording once its log is full.
    EXPECT_EQ(p.eventCount, 4 + VstEffectAdapter::HOST_EVENT_CAPACITY);
}

// Parameter changes travel as messages of kind PARAMETER, with the parameter index in `port` and
// the value in `parameterValue`. They carry no frame, so they are handed out only at position 0.
TEST(VstEffectAdapter, ParameterChangesAreQueuedInOrderForPositionZero)
{
    auto adapter = MakeAdapter(0, 2, nullptr);
    vst::AEffect* record = adapter->GetAEffect();
    record->setParameter(record, 3, 0.25f);
    record->setParameter(record, 7, 0.75f);
    SeqMessage m;
    int32_t next = 0;
    // Neither a later position nor a request for MIDI alone finds the changes, and both leave the
    // queue untouched for the reads below.
    EXPECT_FALSE(adapter->GetHostEvent(1, m, EngineHost::SOURCE_PARAMETERS, &next));
    EXPECT_FALSE(adapter->GetHostEvent(0, m, EngineHost::SOURCE_MIDI, &next));
    ASSERT_TRUE(adapter->GetHostEvent(0, m, EngineHost::SOURCE_PARAMETERS, &next));
    EXPECT_EQ(m.kind, SeqMessageKind::PARAMETER);
    EXPECT_EQ(m.port, 3u);
    EXPECT_EQ(m.parameterValue, 0.25f);
    // SOURCE_ANY draws from the parameter queue too, and continues after the change already taken.
    ASSERT_TRUE(adapter->GetHostEvent(0, m, EngineHost::SOURCE_ANY, &next));
    EXPECT_EQ(m.port, 7u);
    EXPECT_EQ(m.parameterValue, 0.75f);
    EXPECT_FALSE(adapter->GetHostEvent(0, m, EngineHost::SOURCE_PARAMETERS, &next));

    // A full queue drops new changes instead of overwriting unread ones.
    for (int32_t i = 0; i < VstEffectAdapter::PARAMETER_RING_SIZE + 10; ++i)
        adapter->SetParameter(i, 0.0f);
    // The ring holds one entry fewer than its size. Of SIZE + 10 changes, SIZE - 1 fit and 11 are
    // dropped.
    EXPECT_EQ(adapter->GetDroppedParameterCount(), 11);
    // Indices from 0 upwards show that the oldest changes were kept and the newest refused.
    for (int32_t i = 0; i < VstEffectAdapter::PARAMETER_RING_SIZE - 1; ++i)
    {
        ASSERT_TRUE(adapter->GetHostEvent(0, m, EngineHost::SOURCE_PARAMETERS, &next));
        ASSERT_EQ(m.port, static_cast<uint32_t>(i));
    }
    EXPECT_FALSE(adapter->GetHostEvent(0, m, EngineHost::SOURCE_PARAMETERS, &next));
}

TEST(VstEffectAdapter, MidiToTheHostIsOneEventAtItsOffsetInHostFrames)
{
    // An `accepted` of 0 leaves the processor open to every rate, so it runs at the host rate and
    // offsets pass unchanged. `offset` counts the processor's internal frames, `deltaFrames` the
    // host's.
    struct Case
    {
        int32_t accepted;
        int32_t hostRate;
        int32_t offset;
        int32_t deltaFrames;
    };
    // At half the host rate internal frame 100 is host frame 200.
    for (Case c : {Case{0, 44100, 37, 37}, Case{24000, 48000, 100, 200}})
    {
        // A fresh recorder for each case keeps the call and event counts below from adding up.
        RecordingHost recorder;
        recorder.answers[vst::audioMasterProcessEvents] = 1;
        auto adapter = MakeAdapter(0, 2);
        adapter->SetConversionEnabled(true);
        if (c.accepted != 0)
            adapter->processor.onlyRates = {c.accepted};
        adapter->SetHostSampleRate(c.hostRate);
        adapter->processor.sendOffset = c.offset;
        Buffers out(2, 512);
        adapter->ProcessReplacing(nullptr, out.Ptrs(), 512);
        const auto sent = recorder.CallsOf(vst::audioMasterProcessEvents);
        // The processor sends a note-on in every Process call, so rendering the 512 frames in
        // several calls would show up as more than one.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].effect, adapter->GetAEffect());
        ASSERT_EQ(recorder.sentEvents.size(), 1u);
        const vst::VstMidiEvent& e = recorder.sentEvents[0];
        EXPECT_EQ(e.type, 1);
        EXPECT_EQ(e.byteSize, 24);
        EXPECT_EQ(e.deltaFrames, c.deltaFrames);
        EXPECT_EQ(static_cast<uint8_t>(e.midiData[0]), 0x90);
        EXPECT_EQ(e.midiData[1], 60);
        EXPECT_EQ(e.midiData[2], 100);
        EXPECT_EQ(e.midiData[3], 0);
        // The return value follows the host's answer to audioMasterProcessEvents: 1 gives true,
        // and 0 below gives false.
        EXPECT_TRUE(adapter->SendMidiEventToHost(MakeMidiMessage(0xFC, 0, 0)));
        recorder.answers[vst::audioMasterProcessEvents] = 0;
        EXPECT_FALSE(adapter->SendMidiEventToHost(MakeMidiMessage(0xFC, 0, 0)));
    }
}

TEST(VstEffectAdapter, TimeInformationIsCopiedWhenTheHostHasSome)
{
    RecordingHost recorder;
    auto adapter = MakeAdapter();
    vst::VstTimeInfo mine{};
    mine.tempo = 77.0;
    mine.flags = 123;
    // When the host has no time information the caller's structure must stay as it was, which the
    // odd tempo and flags make visible.
    adapter->GetTimeInfo(mine); // the host answers null
    EXPECT_EQ(mine.tempo, 77.0);
    EXPECT_EQ(mine.flags, 123);
    const auto asked = recorder.CallsOf(vst::audioMasterGetTime);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].value, 0xAE02);

    vst::VstTimeInfo hosts{};
    hosts.samplePos = 4096.0;
    hosts.tempo = 133.0;
    hosts.timeSigNumerator = 7;
    hosts.flags = vst::kVstTempoValid | vst::kVstTransportPlaying;
    // The answer is the address of a local carried as an integer, so `hosts` must outlive the
    // requests that follow.
    recorder.answers[vst::audioMasterGetTime] = reinterpret_cast<intptr_t>(&hosts);
    adapter->GetTimeInfo(mine);
    // Comparing all bytes shows that the whole structure was replaced, including the old flags,
    // and not only the fields marked valid.
    EXPECT_EQ(std::memcmp(&mine, &hosts, sizeof(mine)), 0);
    vst::VstTimeInfo forProcessor{};
    // The processor's own request goes through its host link and must end at the same answer.
    adapter->processor.GetTransportInfo(forProcessor);
    EXPECT_EQ(forProcessor.tempo, 133.0);
}

// effMainsChanged carries the switch in its value argument. Turning on sends the host a single
// request for MIDI; the call count is taken before the switch goes off again.
TEST(VstEffectAdapter, SwitchingOnAsksForMidiAndProcessingFollowsTheSwitch)
{
    RecordingHost recorder;
    auto adapter = MakeAdapter();
    vst::AEffect* record = adapter->GetAEffect();
    EXPECT_FALSE(adapter->IsProcessing());
    record->dispatcher(record, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    EXPECT_TRUE(adapter->IsProcessing());
    const auto wants = recorder.CallsOf(vst::audioMasterWantMidi);
    ASSERT_EQ(wants.size(), 1u);
    EXPECT_EQ(wants[0].value, 1);
    record->dispatcher(record, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
    EXPECT_FALSE(adapter->IsProcessing());
    Buffers out(2, 8);
    record->processReplacing(record, nullptr, out.Ptrs(), 8); // a process call also counts
    EXPECT_TRUE(adapter->IsResumed());
    // Suspending makes IsProcessing false even though the process call just above had resumed the
    // adapter.
    adapter->SuspendProcessing(true);
    EXPECT_FALSE(adapter->IsProcessing());
}

// The engine host and the processor work with the whole number 48000, while GetSampleRate still
// returns the 48000.9 the host sent.
TEST(VstEffectAdapter, RateFromTheHostIsTruncatedForTheEngineHost)
{
    auto adapter = MakeAdapter(0, 2, nullptr);
    vst::AEffect* record = adapter->GetAEffect();
    record->dispatcher(record, vst::effSetSampleRate, 0, 0, nullptr, 48000.9f);
    EXPECT_EQ(adapter->GetHostSampleRate(), 48000);
    EXPECT_EQ(adapter->processor.rate, 48000.0f);
    EXPECT_EQ(adapter->GetSampleRate(), 48000.9f);
    EXPECT_TRUE(adapter->IsActive());
    // Zero, a negative rate, not-a-number and a value far beyond int32_t must each be refused
    // before the conversion to an integer, which C++ leaves undefined for the last two.
    for (float bad : {0.0f, -44100.0f, std::nanf(""), 1e30f})
    {
        record->dispatcher(record, vst::effSetSampleRate, 0, 0, nullptr, bad);
        EXPECT_FALSE(adapter->IsActive()) << bad;
    }
    // A usable rate makes the adapter active again after any number of refused ones.
    record->dispatcher(record, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
    EXPECT_TRUE(adapter->IsActive());
}

TEST(VstEffectAdapter, CapabilitiesPinsAndChannels)
{
    auto adapter = MakeAdapter(1, 2, nullptr);
    vst::AEffect* record = adapter->GetAEffect();
    struct Case
    {
        const char* word;
        intptr_t answer;
    };
    // The words must match in full: one extra letter at the end or an empty word gets 0.
    for (Case c : {Case{"receiveVstEvents", 1}, Case{"receiveVstMidiEvent", 1}, Case{"sendVstEvents", 0},
                   Case{"receiveVstMidiEventX", 0}, Case{"", 0}})
    {
        // The dispatcher takes a pointer to writable memory, so the literal is copied into a
        // string first.
        std::string word = c.word;
        EXPECT_EQ(record->dispatcher(record, vst::effCanDo, 0, 0, word.data(), 0.0f), c.answer) << c.word;
    }

    vst::VstPinProperties pin{};
    EXPECT_EQ(record->dispatcher(record, vst::effGetOutputProperties, 1, 0, &pin, 0.0f), 1);
    // Indices start at 0 and the processor's names at 1, so output 1 is labelled "out 2".
    EXPECT_STREQ(pin.label, "out 2");
    EXPECT_EQ(pin.flags, vst::kVstPinIsActive | vst::kVstPinIsStereo);
    EXPECT_EQ(record->dispatcher(record, vst::effGetInputProperties, 0, 0, &pin, 0.0f), 1);
    EXPECT_STREQ(pin.label, "in 1");
    // With two outputs the valid indices are 0 and 1. An index past the end or below zero is
    // answered with 0.
    EXPECT_EQ(record->dispatcher(record, vst::effGetOutputProperties, 2, 0, &pin, 0.0f), 0);
    EXPECT_EQ(record->dispatcher(record, vst::effGetInputProperties, -1, 0, &pin, 0.0f), 0);

    // The first argument selects outputs when true and inputs when false. The limits are the
    // effect's own counts: input 1 does not exist here although the processor reports two inputs.
    EXPECT_TRUE(adapter->HasChannel(true, 1));
    EXPECT_FALSE(adapter->HasChannel(true, 2));
    EXPECT_TRUE(adapter->HasChannel(false, 0));
    EXPECT_FALSE(adapter->HasChannel(false, 1));
    // The maps start as identity and reach beyond the channels the effect has, here 31 for an
    // effect with two outputs.
    EXPECT_EQ(adapter->GetOutputChannelMap()[31], 31);
    EXPECT_EQ(adapter->GetInputChannelMap()[5], 5);
    EXPECT_TRUE(adapter->OpenInstance(nullptr));

    // The processor's output table follows the switches and the host's channels.
    float a = 0, b = 0;
    float* buffers[2] = {&a, &b};
    adapter->processor.outputs = 3;
    adapter->SetChannelOff(true, 0, true);
    // The buffers passed in are the dense list without switched-off channels, and the table
    // spreads them back over the processor's outputs. Output 0 is off and gets null, so the first
    // buffer goes to output 1.
    float** table = adapter->processor.GetOutputBuffers(buffers, 2);
    EXPECT_EQ(table[0], nullptr);
    EXPECT_EQ(table[1], &a);
    EXPECT_EQ(table[2], nullptr); // the effect has no third output
}

// At an internal rate of 24000 and a host rate of 48000 each internal frame lasts two host frames,
// so a latency of 100 is reported as 200. The new delay is stored in the AEffect record and the
// host is told once.
TEST(VstEffectAdapter, LatencyIsReportedInHostFrames)
{
    RecordingHost recorder;
    auto adapter = MakeAdapter(0, 2);
    adapter->SetConversionEnabled(true);
    adapter->processor.onlyRates = {24000};
    adapter->SetHostSampleRate(48000);
    adapter->processor.latency = 100;
    adapter->processor.UpdateLatency();
    EXPECT_EQ(adapter->GetAEffect()->initialDelay, 200);
    EXPECT_EQ(recorder.CallsOf(vst::audioMasterIOChanged).size(), 1u);
}

// All four notifications end in the same display update request, one for each call.
TEST(VstEffectAdapter, DisplayNotificationsAndAutomationGoToTheHost)
{
    RecordingHost recorder;
    auto adapter = MakeAdapter();
    adapter->NotifyChange1(1);
    adapter->NotifyChange2(1, 2);
    adapter->NotifyChange3(3);
    adapter->NotifyChange4(1, 2, 3);
    EXPECT_EQ(recorder.CallsOf(vst::audioMasterUpdateDisplay).size(), 4u);
    adapter->AutomateParameter(9, 0.125f);
    const auto automated = recorder.CallsOf(vst::audioMasterAutomate);
    ASSERT_EQ(automated.size(), 1u);
    // The parameter index travels in `index` and its value in `opt`; the integer `value` argument
    // stays 0.
    EXPECT_EQ(automated[0].index, 9);
    EXPECT_EQ(automated[0].value, 0);
    EXPECT_EQ(automated[0].opt, 0.125f);
}
