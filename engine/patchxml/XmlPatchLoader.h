#pragma once

// The XML patch loader: reads one patch document into the engine's rack.
//
// Design note. A load opens the patch stream (a file, a member of a
// monolith container, or a memory block), reads the 170-byte preamble
// uncompressed and checks it (second magic, format version, required
// program version, kind against mode), then runs the grammar
// (PatchXmlGrammar.h) over the decompressed body, with this object as both
// the scanner and the receiver. No document tree is built:
//   - the object elements act at their start tags (Begin...: the multi is
//     reset, a container's slot chosen, a program prepared empty, a group or
//     zone appended) and finish at their end tags (End...: a program's groups
//     and effects rebuilt, a zone without a sample deleted);
//   - container elements push their element id on the element stack
//     (BeginElement/EndElement), so that an element knows where it stands;
//   - every other element arrives at its end tag with its value lists
//     (ValueList, a ParameterSource) at DispatchElement, which picks the
//     record from the current indexes and the stack and hands the list to
//     the element's reader (LoopElement.h, VoiceGroupElement.h,
//     ScriptElement.h, GroupSourceElements.h, the objects' ReadXml).
// Every index and tag that comes from the file is checked against the array
// it addresses: an element outside is ignored, an object element with its
// whole subtree (its children find no current object), and a failed
// AddGroup or AddZone leaves no current group or zone.
//
// Modes and targets: 1 a multi (target -1), 2 a bank into the slot target,
// 3 an instrument into the global program index target; 0 for the output
// configuration and the scans. A cancel, a rejected effect, a zone whose
// sample load the user stopped, or a Z2_Preset root set the discard flag:
// the rest is parsed and ignored, and the load is undone (mode 3 removes
// the target program, mode 1 resets the multi, mode 2 empties the slot) and
// answers 7. A syntax error ends the parse: it is recorded on the loader
// (HasSyntaxError, GetSyntaxError), logged as debug output and shown (by
// the reporter when there is one, else in an error alert), and the load is
// undone as a discarded one (the part before the error would be an
// instrument or multi with its rest missing and the object open at the
// error unfinished) and answers 1. Scans undo nothing.
//
// Scan mode (ScanForMissingSamples): the same document is parsed, nothing is
// built, and the stored sample paths whose files are missing (or present)
// are collected.
//
// Results: 0 loaded, 1 a syntax error (undone), 2 the stream cannot be set
// up (also: no engine for a load), 3 the kind does not fit the mode, 4 a
// newer program version is needed, 7 discarded and undone, 8 a format older
// than 0x0109091d.
//
// Threads: one loader serves one entry point call on the calling thread
// (the caller suspends the engine around a load); the engine lock is taken
// only around adding an automation object. Never on the audio thread.

#include "engine/content/Path.h"
#include "engine/content/String.h"
#include "engine/patchfiles/PatchPreamble.h"
#include "engine/patchxml/ExtModElement.h"
#include "engine/patchxml/PatchLoaderEngine.h"
#include "engine/patchxml/PatchXmlGrammar.h"
#include "engine/patchxml/ProgressReporter.h"
#include "engine/patchxml/XmlScanner.h"
#include "engine/patchxml/XmlValueList.h"

#include <cstdint>
#include <memory>
#include <vector>

class Container;
class Group;
class PatchFileStream;
class Program;
class Rack;
class Sample;
class Zone;

// One sample reference a scan collects: the sample's absolute path and a
// second path (empty; the caller fills in a replacement).
struct SampleReference
{
    Path path;
    Path replacement;
};
using SampleReferenceList = std::vector<SampleReference>;

// Load modes.
enum class PatchLoadMode : int32_t
{
    NONE = 0,       // output configuration and scans
    MULTI = 1,
    BANK = 2,
    INSTRUMENT = 3,
};

class XmlPatchLoader : public XmlScanner, private PatchXmlReceiver
{
public:
    static constexpr int32_t RESULT_LOADED = 0;
    static constexpr int32_t RESULT_SYNTAX_ERROR = 1;
    static constexpr int32_t RESULT_STREAM_FAILED = 2;
    static constexpr int32_t RESULT_WRONG_KIND = 3;
    static constexpr int32_t RESULT_NEEDS_NEWER_PROGRAM = 4;
    static constexpr int32_t RESULT_DISCARDED = 7;
    static constexpr int32_t RESULT_FORMAT_TOO_OLD = 8;

    // The oldest format version the loader reads (preamble offset 16).
    static constexpr uint32_t MIN_FORMAT_VERSION = 0x0109091d;
    // Bytes of the value store's first chunk for each load.
    static constexpr size_t VALUE_CHUNK_BYTES = XmlValueStore::CHUNK_BYTES;
    // The output configuration's header words.
    static constexpr uint32_t OUTPUT_CONFIG_MAGIC = 0x110fa673;
    static constexpr uint32_t OUTPUT_CONFIG_VERSION = 0x00011000;
    // The zone sample reader's answer when the user chose to stop loading.
    static constexpr int32_t SAMPLE_LOAD_STOPPED = 5;

    // Element ids of the element stack (the sections of the grammar).
    static constexpr int32_t ELEMENT_NONE = 0;

    // An empty loader (no engine: scans only).
    explicit XmlPatchLoader(PatchLoaderEngine* engine = nullptr);
    ~XmlPatchLoader() override;

    void SetEngine(PatchLoaderEngine* owner) noexcept { engine = owner; }

    // A patch file, or a member of a monolith container when the path leads
    // into one. mode 1, 2 or 3 with its target; the reporter may be null;
    // loadPurged loads every sample purged.
    int32_t Load(const Path& path, PatchLoadMode mode, int32_t target, ProgressReporter* reporter, bool loadPurged);
    // A multi (mode 1) from a memory block (the plug-in's state); no
    // reporter, no patch folder.
    int32_t LoadFromMemory(const void* bytes, uint32_t count);
    // The output configuration file: 1 read, 0 when it cannot be opened or
    // its header is wrong. A file shorter than the 8-byte header is parsed
    // without the header check.
    int32_t LoadOutputConfiguration(const Path& path);
    // Runs the document in scan mode; the collector is emptied first and
    // receives the sample references whose file is missing (reportMissing)
    // or present (not reportMissing). Builds nothing.
    int32_t ScanForMissingSamples(const Path& path, SampleReferenceList& collector, bool reportMissing);
    int32_t ScanMemoryForMissingSamples(const void* bytes, uint32_t count, SampleReferenceList& collector);

    // The last load's syntax error: whether there was one and the message
    // shown for it.
    bool HasSyntaxError() const noexcept { return syntaxError; }
    const String& GetSyntaxError() const noexcept { return syntaxErrorText; }

    // The preamble of the last load, as read (after byte swapping).
    const PatchPreamble& GetPreamble() const noexcept { return preamble; }

    // The scanner's input: the decompressed patch body, whole when the
    // stream inflated it at once (it lives until FinishLoad closes the
    // stream, after the parse), else read in pieces.
    uint32_t ReadInput(uint8_t* bytes, uint32_t maxCount) override;
    uint8_t* TakeWholeInput(size_t& count) override;

private:
    // ---- Load set-up (XmlPatchLoader.cpp)

    // The start of every entry point.
    void StartLoad();
    // Frees the value texts, empties the element stack, closes and forgets
    // the patch stream.
    void FinishLoad();
    // Reads and checks the preamble; RESULT_LOADED when it passes.
    int32_t CheckPreamble();
    // Runs the grammar and drains the scanner.
    void Parse();
    // On an open patch stream: the preamble checks, the parse, the undo of a
    // discarded load, FinishLoad; the engine's progress set to 0 before and
    // -1 after when touchProgress is set. Answers the result code.
    int32_t ReadOpenedPatch(bool touchProgress);
    // Undoes a discarded load; RESULT_DISCARDED.
    int32_t UndoDiscardedLoad();
    // Opens the patch stream on a file or a monolith member; false when the
    // stream cannot be set up.
    bool OpenPatchFile(const Path& path);
    // Both memory entry points after their set-up.
    int32_t RunMemoryLoad(const void* bytes, uint32_t count, bool touchProgress);
    // Progress and cancel at the end of a zone with a sample.
    void ReportZoneProgress(Program& program, Sample& sample);
    void SetEngineProgress(float value) noexcept;

    // ---- Receiver: grammar callbacks

    void ReportParseError(const char* message) override;
    void BeginSection(int32_t kind) override { BeginElement(kind); }
    void EndSection() override { EndElement(); }
    // Lists come from the spare ones the elements before handed back, so
    // that most elements allocate none.
    XmlValueListPtr NewValueList(XmlValuePair pair) override;
    void JoinValueLists(XmlValueList& first, XmlValueListPtr second) override;
    void HandleElement(int32_t kind, XmlValueListPtr first, XmlValueListPtr second,
                       XmlValueListPtr third) override;
    void SetOutputIndex(int32_t index) override { SetCurrentOutput(index); }

    // ---- Element stack and dispatch (XmlPatchLoaderDispatch.cpp)

    void BeginElement(int32_t id);
    void EndElement();
    int32_t TopElement() const noexcept;
    int32_t ElementBelowTop() const noexcept;
    // Hands a finished element to its reader (unused lists are null).
    void DispatchElement(int32_t kind, const ValueList* first, const ValueList* second,
                         const ValueList* third);
    // Keeps a list the grammar is done with for the next NewValueList (up to
    // SPARE_LISTS of them; the others are freed).
    void KeepSpareList(XmlValueListPtr list);
    void ScanElement(int32_t kind, const ValueList* first, const ValueList* second);
    void DispatchEffect(const ValueList& own, const ValueList* child);
    void DispatchParameters(const ValueList& list);
    void DispatchPlaybackMode(const ValueList& list);
    void DispatchSample(const ValueList& list);
    void DispatchScript(const ValueList& list);
    void DispatchAutomation(const ValueList& list);
    // The records of the elements that later element readers fill: the
    // modulators, the bank's parameters, the outputs.
    void DispatchInternalModulator(const ValueList& targets, const ValueList& own, const ValueList* child);
    void DispatchExternalModulator(const ValueList& targets, const ValueList& own, const ValueList* table);
    void DispatchBankParameters(const ValueList& list);
    void DispatchOutputMapping(const ValueList& list);
    void DispatchOutput(const ValueList& list);

    // The current objects; null when there is none.
    Program* CurrentProgram() const noexcept;
    Group* CurrentGroup() const noexcept;
    Zone* CurrentZone() const noexcept;
    Container* CurrentContainer() const noexcept;
    // Whether the object actions and readers act (not scanning, not
    // discarded, an engine present).
    bool IsBuilding() const noexcept;

    // ---- Object actions (XmlPatchLoaderObjects.cpp)

    void BeginBank(const char* name, const char* version) override;
    void EndBank() override;
    void BeginContainer(const char* index, const char* name, const char* type, const char* version) override;
    void EndContainer() override;
    void BeginProgram(const char* index, const char* name, const char* version) override;
    void EndProgram() override;
    void BeginGroup(const char* index, const char* name, const char* version) override;
    void EndGroup() override;
    void BeginZone(const char* index, const char* groupIdx, const char* version) override;
    void EndZone() override;
    void BeginPreset(const char* version) override;
    void SetCurrentOutput(int32_t index);

    Rack& GetRack() const noexcept { return engine->GetRack(); }

    PatchLoaderEngine* engine = nullptr;
    std::unique_ptr<PatchFileStream> patchStream;
    Path patchPath;
    Path patchFolder;
    int32_t currentProgram = -1;
    int32_t currentGroup = -1;
    int32_t currentZone = -1;
    int32_t baseSlot = -1;
    PatchLoadMode mode = PatchLoadMode::NONE;
    int32_t target = -1;
    bool loadPurged = false;
    bool scanMode = false;
    bool reportMissing = true;
    SampleReferenceList* collector = nullptr;
    PatchPreamble preamble;
    std::vector<int32_t> elementStack;
    // Lists the grammar handed back, emptied, with their storage; freed at
    // the end of a load. A handful are alive at a time.
    static constexpr size_t SPARE_LISTS = 16;
    std::vector<XmlValueListPtr> spareLists;
    // The modulation tables this load has read, by text; emptied at the end
    // of a load.
    ModTableMemo modTables;
    ProgressReporter* reporter = nullptr;
    double bytesLoaded = 0.0;
    int32_t programsRead = 0;
    bool discard = false;
    float progressFractions[2] = {};
    bool zoneDeleted = false;
    int32_t currentOutput = -1;
    bool syntaxError = false;
    String syntaxErrorText;
};
