#pragma once

// The loader of the older text patch format and of drum kits.
//
// Design note. An older patch is a 36-byte header (magic, format revision at
// offset 8) followed by a zlib-compressed text in the legacy markup
// (LegacyPatchScanner.h, LegacyPatchGrammar.h); a drum kit may also be a
// plain text file without header. The loader is the scanner of that text
// (it feeds it from its patch stream, counts lines for the progress display
// and asks the cancel question at each line feed) and the receiver of the
// grammar: the grammar's reductions call its parse actions, which build the
// bank, programs, groups and zones in the engine's rack and hand each value
// list to the reader of the object model that owns it (HandleValueList).
// No document tree is built.
//
// Entry operations (each one at a time in the process: a second call of the
// same operation while one runs answers 1 and touches nothing):
//   Load        a file or a monolith member; a kit (extension "KIT" or the
//               kit flag) without the expected magic is read as plain text;
//   LoadMemory  a memory block (the plug-in's state);
//   ScanFile, ScanMemory  parse without building anything and list the
//               sample files the patch refers to (missing ones, or with the
//               file form's flag present ones) in a table emptied first.
// Results: 0 done; 1 the parse failed (or the operation was busy); 2 the
// file, monolith member or memory block could not be opened; 3 the magic is
// not of the expected pair in either byte order; 4 a format revision above
// 128; 7 (Load only) the user cancelled.
//
// Magic pairs {first, second}: multi {0xab85ef01, 0xa4d6e55a} for a Load
// with the multi flag, a LoadMemory into target -1, a ScanFile of a "ZQM"
// file and every ScanMemory; instrument {0x7fa89012, 0xb36ee55e} otherwise.
// A header matching neither is byte-swapped once and compared again (byte
// order 1; 2 otherwise). Files carrying the second magic of their pair get
// their sampler groups played from disk after their Grain block.
//
// Parse errors. The first syntax error is reported ("ERROR parsing input
// file at line N:\n<text>.\nThe loaded patch might be corrupt.", through the
// progress sink or an alert) unless reporting is off; the parse ends there,
// and what was loaded goes: every program of the rack when a multi (bank)
// was being read, else the program being read. No action runs afterwards.
//
// Indexes from the text are checked before use: a program slot outside
// 0..63 (or a target outside 0..8191), a voice group outside 0..63, a start
// criterion outside 0..3, an internal modulator outside 0..15, an external
// or static modulator outside 0..31 and a loop outside 0..7 read nothing;
// a failed AddGroup or AddZone leaves no current group or zone, whose lists
// are then dropped.
//
// Threads: the thread of the load (GUI thread or a modal task's worker);
// the caller suspends the engine or the slot. Never on the audio thread.

#include "engine/content/FileStream.h"
#include "engine/content/Path.h"
#include "engine/content/String.h"
#include "engine/effects/EffectSlotParams.h"
#include "engine/model/ModelConstants.h"
#include "engine/params/ExternalModulator.h"
#include "engine/params/InternalModulator.h"
#include "engine/patchxml/LegacyPatchGrammar.h"
#include "engine/patchxml/LegacyPatchScanner.h"
#include "engine/patchxml/PatchLoaderEngine.h"
#include "engine/patchxml/ProgressReporter.h"
#include "engine/patchxml/XmlPatchLoader.h"

#include <cstdint>
#include <memory>
#include <vector>

class Group;
class ParameterSource;
class Program;
class Zone;

// A version text "major.minor", both hexadecimal, as the 16-bit word
// (major << 8 | minor) & 0xffff: "1.10" is 0x110, "0.96" 0x96, "2" 0x200.
// A text that starts with no hexadecimal number gives 0.
uint16_t ReadLegacyVersion(const char* text) noexcept;

// The time curves of the drum-kit envelopes (in double precision; v is
// limited to 0 and above): 5000 x (v / 128)^3.2 ms (scale 5000) or
// 20000 x ... (scale 20000), the sustain level (v / 127)^3, and
// log2(x) / 3 limited to -1..1 (x of 0 or below gives -1).
float KitTimeCurve(double v, double scale) noexcept;
float KitSustainCurve(double v) noexcept;
float KitLog2Curve(double x) noexcept;

class LegacyPatchLoader : public LegacyPatchScanner, private LegacyPatchReceiver
{
public:
    static constexpr int32_t RESULT_DONE = 0;
    static constexpr int32_t RESULT_FAILED = 1;
    static constexpr int32_t RESULT_OPEN_FAILED = 2;
    static constexpr int32_t RESULT_WRONG_MAGIC = 3;
    static constexpr int32_t RESULT_NEWER_REVISION = 4;
    static constexpr int32_t RESULT_CANCELLED = 7;

    static constexpr uint32_t MULTI_MAGIC = 0xab85ef01;
    static constexpr uint32_t MULTI_MAGIC_2 = 0xa4d6e55a;
    static constexpr uint32_t INSTRUMENT_MAGIC = 0x7fa89012;
    static constexpr uint32_t INSTRUMENT_MAGIC_2 = 0xb36ee55e;
    static constexpr uint16_t MAX_REVISION = 128;
    // Kits older than this ask before they are imported.
    static constexpr uint16_t OLDEST_KIT_VERSION = 0x0303;

    static constexpr const char* KIT_VERSION_QUESTION =
        "WARNING: this patch is from an unsupported THUMPA version!\nTry to import anyway?";
    static constexpr const char* NO_GROUPS_TEXT =
        "ERROR: the loaded instrument contains no groups!\ncreating default group";

    LegacyPatchLoader();
    ~LegacyPatchLoader() override;

    void SetEngine(PatchLoaderEngine* owner) noexcept { engine = owner; }

    int32_t Load(const Path& path, bool multi, int32_t target, ProgressReporter* progress, bool reportErrors,
                 bool kit);
    int32_t LoadMemory(const void* data, uint32_t size, int32_t target, bool reportErrors);
    int32_t ScanFile(const Path& path, SampleReferenceList& table, bool listMissing);
    int32_t ScanMemory(const void* data, uint32_t size, SampleReferenceList& table);

    // What the last parse found: the byte order of the header (2 as
    // stored, 1 swapped), whether it held the second magic of its pair, and
    // the report of its syntax error (empty when none).
    uint16_t GetByteOrder() const noexcept { return byteOrder; }
    bool HadSecondMagic() const noexcept { return secondMagic; }
    const String& GetParseErrorText() const noexcept { return parseErrorText; }

    // The scanner's input: the patch text from the current stream.
    int32_t LexerInput(char* buffer, int32_t maxCount) override;
    // Progress and the cancel question at every line feed.
    void OnNewLine() override;
    // A fatal scanner condition fails the parse.
    void ReportScannerError(const char* message) override;

private:
    class Busy;

    // The working state of the drum-kit slot being read: the slot's values
    // and the records that EndSampleSlot copies into its group.
    struct KitSlotState
    {
        int32_t lowKey = 60;
        int32_t highKey = 60;
        int32_t rootKey = 60;
        float volume = 1.0f;
        float pan = 0.5f;
        float pitch = 1.0f;
        int32_t sampleStart = 0;
        int32_t loopStart = 0;
        int32_t loopLength = 0;
        int32_t loopCount = 0;
        bool loopsOff = false;
        bool noSustain = false;
        bool snapStart = false;
        bool snapLoop = false;
        bool useLoopSection = false;
        InternalModulator intMods[INTERNAL_MODULATOR_SLOTS];
        ExternalModulator extMods[EXTERNAL_MODULATOR_SLOTS];
        EffectSlotParams effects[GROUP_INSERT_SLOTS];
    };

    // ---- Entry frame (LegacyPatchLoader.cpp)

    // Opens the header and the text of a file (Load, ScanFile): answers 0
    // or the result code; multiPair picks the magic pair, kitFallback
    // allows the plain-text reading, revisionCheck refuses revisions above
    // 128. textStart receives the offset the text starts at.
    int32_t OpenFile(const Path& path, bool multiPair, bool kitFallback, bool revisionCheck,
                     uint32_t& textStart);
    int32_t OpenMemory(const void* data, uint32_t size, bool multiPair);
    // Reads and checks the header of the open stream (see OpenFile).
    int32_t CheckHeader(bool multiPair);
    // Resets the parse state, runs the grammar and drains the scanner.
    void Parse();
    // A load on the open stream: the text's lines counted from textStart,
    // the progress sink's title, the engine's progress around the parse.
    void RunLoad(uint32_t textStart, bool fromFile);
    // The scans: the table emptied and taken, then the parse when the
    // stream opened (opened is OpenFile's or OpenMemory's answer).
    void BeginScan(SampleReferenceList& table, bool missing);
    int32_t RunScan(int32_t opened);
    void CloseStream() noexcept;
    void SetEngineProgress(float value) noexcept;

    // ---- Receiver (LegacyPatchActions.cpp)

    int32_t NextToken(const char*& value) override;
    bool ReportParseError(const char* message) override;
    void PushText(const char* text) override;
    std::unique_ptr<LegacyValuePair> TakeValuePair() override;
    void HandleValueList(int32_t context, int32_t section, std::unique_ptr<LegacyValueList> list) override;
    void BeginBank() override;
    void EndBank() override;
    void BeginProgram() override;
    void EndProgram() override;
    void BeginGroup() override;
    void EndGroup() override;
    void BeginZone() override;
    void EndZone() override;
    void BeginPreset() override;

    // The pops of the pending texts: nothing (empty, 0) while cancelled or
    // when none is left.
    String PopText();
    uint16_t PopVersion();
    int32_t PopInt();
    // Clears the parse state (indexes, versions, texts, parked table).
    void ResetParseState();
    // Whether the actions build (not scanning, not failed, an engine).
    bool IsBuilding() const noexcept;

    Program* CurrentProgram() const noexcept;
    Group* CurrentGroup() const noexcept;
    Zone* CurrentZone() const noexcept;

    void HandleProgramList(int32_t section, const LegacyValueList* list);
    void HandleGroupList(int32_t section, std::unique_ptr<LegacyValueList>& list);
    void HandleZoneList(int32_t section, const LegacyValueList* list);
    void HandleAutomationList(const LegacyValueList* list);
    void ListSampleReference(const LegacyValueList* list);
    // The sample path a zone's "Sample" list names ("file" as path text,
    // "file_ex" in stored form), relative ones inside the patch folder;
    // empty without either key.
    Path ReadZoneSamplePath(const LegacyValueList& list) const;
    void ShowError(const char* text);

    // ---- Drum kits (LegacyKitImport.cpp)

    void BeginKit(int32_t volumePresent) override;
    void EndKit() override;
    void BeginSampleSlot(std::unique_ptr<LegacyValueList> slotList) override;
    void EndSampleSlot() override;
    void AddSlotSample() override;
    void ResetKitSlot();
    void ApplySlotAttribute(const char* key, const char* value);
    void SetSlotModSource(int32_t row, int32_t code);
    void SetSlotModTarget(int32_t row, int32_t code);
    void CleanUpSlotRouting();

    PatchLoaderEngine* engine = nullptr;
    std::unique_ptr<FileStream> stream;
    ProgressReporter* progress = nullptr;
    Path patchFolder;
    String patchName;
    int32_t target = -1;
    int32_t totalLines = 0;
    uint16_t byteOrder = 2;
    uint16_t revision = 0;
    bool secondMagic = false;
    bool fromMemory = false;
    bool reportErrors = true;
    bool scanOnly = false;
    bool listMissing = true;
    bool kitFile = false;
    SampleReferenceList* sampleTable = nullptr;
    bool loadingMulti = false;
    bool cancelled = false;
    bool failed = false;
    String parseErrorText;

    // Parse state.
    std::vector<String> pending;
    uint16_t bankVersion = 0;
    uint16_t programVersion = 0;
    uint16_t zoneVersion = 0;
    int32_t programIndex = -1;
    int32_t groupIndex = -1;
    int32_t zoneIndex = -1;
    std::unique_ptr<LegacyValueList> parkedTable;
    uint16_t parkedTableVersion = 0;

    // Drum kits.
    uint16_t kitVersion = 0;
    std::unique_ptr<KitSlotState> slot;
};
