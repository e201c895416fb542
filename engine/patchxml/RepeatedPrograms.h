#pragma once

// Program elements that one load reads more than once.
//
// A multi whose slots play the same instrument holds the same program
// element several times over, byte for byte (the General MIDI multi: fifteen
// copies of its piano). The grammar reads the first one as usual, while a
// RecordingReceiver between it and the loader keeps every call the loader
// gets for it; a later program whose text is the same gets the same calls
// again from the record, and its text is passed over unscanned. What the
// loader builds from the calls is then exactly what scanning the text again
// would have built: the grammar and the scanner answer the same text with
// the same calls, and the texts the calls carry (in the input or the value
// store) stay valid for the whole load.
//
// Only a whole input (PatchScanner::TakeWholeInput) takes part, since only
// there the text lies in one block that can be compared before it is
// scanned. A program element's text is taken from just past "<Z2_Program" up
// to and including the first "</Z2_Program>" after it; a record counts only
// when the reading ended exactly there, without a parse error, and made no
// call a program element cannot make. Scanning in place ends value texts
// where their closing quotes were (XmlScanner::ScanValueElement): the record
// compares its zero bytes as those quotes, and a text that held a zero byte
// of its own is not recorded.

#include "engine/patchxml/PatchXmlGrammar.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class XmlScanner;

// The calls of one program element's reading, and where its text lies.
struct ProgramRecord
{
    enum class Op : uint8_t
    {
        BEGIN_SECTION,
        END_SECTION,
        ELEMENT,
        BEGIN_PROGRAM,
        END_PROGRAM,
        BEGIN_GROUP,
        END_GROUP,
        BEGIN_ZONE,
        END_ZONE,
    };
    // A list as HandleElement received it.
    struct List
    {
        int32_t tag = 0;
        uint32_t first = 0; // index into pairs
        uint32_t count = 0;
    };
    struct Call
    {
        Op op = Op::END_SECTION;
        int32_t kind = 0;                 // section or element kind
        const char* texts[3] = {};        // Begin operations' attributes
        uint32_t lists[3] = {};           // ELEMENT: 1 + index into lists, 0 for none
    };

    const uint8_t* text = nullptr; // in the input, as the first reading left it
    size_t length = 0;
    int32_t lines = -1; // line feeds the scanner counted in it; -1 until the reading ended
    std::vector<Call> calls;
    std::vector<List> lists;
    std::vector<XmlValuePair> pairs;
    bool usable = true;
};

// Forwards every call to the loader and keeps, in the record, the ones a
// program element makes. A call no program element makes leaves the record
// unusable.
class RecordingReceiver final : public PatchXmlReceiver
{
public:
    RecordingReceiver(PatchXmlReceiver& target, ProgramRecord& record) : target(target), record(record) {}

    void ReportParseError(const char* message) override;
    XmlValuePair NewValuePair(const char* name, const char* value) override;
    XmlValueListPtr NewValueList(XmlValuePair pair) override;
    void AddValuePair(XmlValueList& list, XmlValuePair pair) override;
    void JoinValueLists(XmlValueList& first, XmlValueListPtr second) override;
    void SetValueListTag(XmlValueList& list, int32_t tag) override;
    void BeginSection(int32_t kind) override;
    void EndSection() override;
    void HandleElement(int32_t kind, XmlValueListPtr first, XmlValueListPtr second,
                       XmlValueListPtr third) override;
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
    void SetOutputIndex(int32_t index) override;

private:
    void Add(ProgramRecord::Op op, int32_t kind = 0, const char* a = nullptr, const char* b = nullptr,
             const char* c = nullptr);
    uint32_t Keep(const XmlValueList* list);

    PatchXmlReceiver& target;
    ProgramRecord& record;
};

// The records of one load.
class RepeatedPrograms
{
public:
    // The text of the program element whose "<Z2_Program" the scanner has
    // just read: its length, 0 when it cannot be recorded (not a whole
    // input, no end tag, a zero byte in it).
    static size_t RecordableLength(const XmlScanner& scanner) noexcept;

    // The record whose text the scanner's rest starts with, or null.
    const ProgramRecord* Find(const XmlScanner& scanner) const noexcept;
    // Makes the record's calls on the receiver and passes over its text.
    static void Replay(const ProgramRecord& record, XmlScanner& scanner, PatchXmlReceiver& receiver);

    // A new record for the program element the scanner is at; null when the
    // records already hold as much text as they keep.
    ProgramRecord* Start(const XmlScanner& scanner, size_t length);
    // After the reading: keeps the record when it ended where its text ends
    // (scannedLength, linesCounted: what the reading consumed), else drops it.
    void Finish(ProgramRecord* record, size_t scannedLength, int32_t linesCounted);

private:
    // Records keep pointers into the input, never copies of it; their calls
    // and lists take about half the text's size (1.6 MB for the General MIDI
    // multi's piano and drum kit). This bounds what a load of many different
    // programs keeps for nothing.
    static constexpr size_t MAX_RECORDED_TEXT = size_t{64} << 20;

    std::deque<ProgramRecord> records; // a record stays where it is while others are added
    size_t recordedText = 0;
};
