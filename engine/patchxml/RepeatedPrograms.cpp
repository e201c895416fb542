/*
 * Keeps the receiver calls made while one program element is read, and makes them again when the
 * same text turns up later in the input. A caller asks Find first; on a hit, Replay makes the
 * calls and moves the scanner on. On a miss, RecordableLength and Start come before the element is
 * scanned, the grammar then reads it through a RecordingReceiver, and Finish decides whether the
 * record stays. Records hold pointers to the input and to the texts in the calls, so both must
 * outlive the last replay.
 */
#include "engine/patchxml/RepeatedPrograms.h"

#include "engine/patchxml/XmlScanner.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
constexpr std::string_view PROGRAM_END = "</Z2_Program>";

// Whether `scanned` (a text the scanner has read in place) was `fresh`
// before the scan: the same bytes, but for the zero bytes with which the
// scan ended its value texts where their closing quotes stood. Sixteen
// bytes at a time with SSE2, else eight: the zero bytes of a word become
// quotes, then the words must be equal.
bool SameAsScanned(const uint8_t* scanned, const uint8_t* fresh, size_t length) noexcept
{
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t ONES = 0x0101010101010101ull;
    constexpr uint64_t QUOTES = ONES * static_cast<uint8_t>('"');
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at a time: equal, or zero where the fresh text has a quote.
    const __m128i zero = _mm_setzero_si128();
    const __m128i quote = _mm_set1_epi8('"');
    for (; i + 16 <= length; i += 16)
    {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scanned + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fresh + i));
        const __m128i ended = _mm_and_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(b, quote));
        // The mask has one bit per byte, so 0xFFFF means that all sixteen bytes passed one of the
        // two tests.
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(a, b), ended)) != 0xFFFF)
            return false;
    }
#endif
    // With SSE2 at most fifteen bytes are left here, without it the whole text; the loop after
    // this one takes the last seven or fewer.
    for (; i + 8 <= length; i += 8)
    {
        uint64_t a = 0, b = 0;
        // Copied rather than read through a cast pointer, since neither text need be aligned to
        // eight bytes. Byte order does not matter, because each test stays within its own byte.
        std::memcpy(&a, scanned + i, 8);
        std::memcpy(&b, fresh + i, 8);
        if (a == b)
            continue;
        // The high bit of each byte of a that is zero, exactly (no carries
        // between bytes), spread over the byte.
        const uint64_t zeroHigh = ~(((a & LOW7) + LOW7) | a | LOW7);
        // A zero byte gives 0x80 above, which becomes 0x01 here and 0xFF after the multiplication.
        // A byte 0x41 gives 0x41 + 0x7F = 0xC0, whose high bit makes the inverted result 0; a byte
        // 0x80 keeps its high bit through "| a" and gives 0 as well.
        const uint64_t zeroBytes = (zeroHigh >> 7) * 0xFF;
        if ((a | (zeroBytes & QUOTES)) != b)
            return false;
    }
    for (; i < length; ++i)
        if (scanned[i] != fresh[i] && !(scanned[i] == 0 && fresh[i] == '"'))
            return false;
    return true;
}
} // namespace

// ---- RecordingReceiver

void RecordingReceiver::Add(ProgramRecord::Op op, int32_t kind, const char* a, const char* b, const char* c)
{
    ProgramRecord::Call call;
    call.op = op;
    call.kind = kind;
    call.texts[0] = a;
    call.texts[1] = b;
    call.texts[2] = c;
    record.calls.push_back(call);
}

// Copies a finished list into the record's flat pair array and answers its number counted from 1,
// so that 0 can stand for no list. With one list of two pairs already kept, a list of three pairs
// gets first 2, count 3 and the answer 2, which Replay looks up as lists[1].
uint32_t RecordingReceiver::Keep(const XmlValueList* list)
{
    if (list == nullptr)
        return 0;
    if (list->pairs.empty())
        record.usable = false; // a replay builds lists from their first pair
    ProgramRecord::List kept;
    kept.tag = list->tag;
    kept.first = static_cast<uint32_t>(record.pairs.size());
    kept.count = static_cast<uint32_t>(list->pairs.size());
    record.pairs.insert(record.pairs.end(), list->pairs.begin(), list->pairs.end());
    record.lists.push_back(kept);
    return static_cast<uint32_t>(record.lists.size());
}

// The error still reaches the loader; the cleared flag makes Finish drop the record.
void RecordingReceiver::ReportParseError(const char* message)
{
    record.usable = false;
    target.ReportParseError(message);
}

// The list-building calls are passed on without being recorded. HandleElement keeps the lists in
// their finished state, and Replay builds them from that, so joins need no record of their own.
XmlValuePair RecordingReceiver::NewValuePair(const char* name, const char* value)
{
    return target.NewValuePair(name, value);
}

XmlValueListPtr RecordingReceiver::NewValueList(XmlValuePair pair)
{
    return target.NewValueList(pair);
}

void RecordingReceiver::AddValuePair(XmlValueList& list, XmlValuePair pair)
{
    target.AddValuePair(list, pair);
}

void RecordingReceiver::JoinValueLists(XmlValueList& first, XmlValueListPtr second)
{
    target.JoinValueLists(first, std::move(second));
}

void RecordingReceiver::SetValueListTag(XmlValueList& list, int32_t tag)
{
    target.SetValueListTag(list, tag);
}

void RecordingReceiver::BeginSection(int32_t kind)
{
    Add(ProgramRecord::Op::BEGIN_SECTION, kind);
    target.BeginSection(kind);
}

void RecordingReceiver::EndSection()
{
    Add(ProgramRecord::Op::END_SECTION);
    target.EndSection();
}

void RecordingReceiver::HandleElement(int32_t kind, XmlValueListPtr first, XmlValueListPtr second,
                                      XmlValueListPtr third)
{
    // Kept before the loader has them: it may empty them for reuse.
    ProgramRecord::Call call;
    call.op = ProgramRecord::Op::ELEMENT;
    call.kind = kind;
    call.lists[0] = Keep(first.get());
    call.lists[1] = Keep(second.get());
    call.lists[2] = Keep(third.get());
    record.calls.push_back(call);
    target.HandleElement(kind, std::move(first), std::move(second), std::move(third));
}

// Op has no value for this call, so a replay could not repeat it. The record is given up, while
// the loader gets the call as usual; the container, preset and output index calls work the same
// way.
void RecordingReceiver::BeginBank(const char* name, const char* version)
{
    record.usable = false;
    target.BeginBank(name, version);
}

void RecordingReceiver::EndBank()
{
    record.usable = false;
    target.EndBank();
}

void RecordingReceiver::BeginContainer(const char* index, const char* name, const char* type, const char* version)
{
    record.usable = false;
    target.BeginContainer(index, name, type, version);
}

void RecordingReceiver::EndContainer()
{
    record.usable = false;
    target.EndContainer();
}

void RecordingReceiver::BeginProgram(const char* index, const char* name, const char* version)
{
    Add(ProgramRecord::Op::BEGIN_PROGRAM, 0, index, name, version);
    target.BeginProgram(index, name, version);
}

void RecordingReceiver::EndProgram()
{
    Add(ProgramRecord::Op::END_PROGRAM);
    target.EndProgram();
}

void RecordingReceiver::BeginGroup(const char* index, const char* name, const char* version)
{
    Add(ProgramRecord::Op::BEGIN_GROUP, 0, index, name, version);
    target.BeginGroup(index, name, version);
}

void RecordingReceiver::EndGroup()
{
    Add(ProgramRecord::Op::END_GROUP);
    target.EndGroup();
}

void RecordingReceiver::BeginZone(const char* index, const char* groupIdx, const char* version)
{
    Add(ProgramRecord::Op::BEGIN_ZONE, 0, index, groupIdx, version);
    target.BeginZone(index, groupIdx, version);
}

void RecordingReceiver::EndZone()
{
    Add(ProgramRecord::Op::END_ZONE);
    target.EndZone();
}

void RecordingReceiver::BeginPreset(const char* version)
{
    record.usable = false;
    target.BeginPreset(version);
}

void RecordingReceiver::SetOutputIndex(int32_t index)
{
    record.usable = false;
    target.SetOutputIndex(index);
}

// ---- RepeatedPrograms

size_t RepeatedPrograms::RecordableLength(const XmlScanner& scanner) noexcept
{
    size_t count = 0;
    const uint8_t* rest = scanner.WholeInputRest(count);
    if (rest == nullptr)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(rest), count);
    const size_t end = text.find(PROGRAM_END);
    if (end == std::string_view::npos)
        return 0;
    // The end tag belongs to the text: found at offset 1000, its 13 characters make the length
    // 1013.
    const size_t length = end + PROGRAM_END.size();
    // A zero byte already present could not be told from a closing quote that the scan replaced,
    // so such a text answers 0.
    return std::memchr(rest, 0, length) == nullptr ? length : 0;
}

const ProgramRecord* RepeatedPrograms::Find(const XmlScanner& scanner) const noexcept
{
    if (records.empty())
        return nullptr;
    size_t count = 0;
    const uint8_t* rest = scanner.WholeInputRest(count);
    if (rest == nullptr)
        return nullptr;
    // A record with lines -1 is still being read and its calls are incomplete, so it is skipped.
    // The length test has to come before the comparison, which would otherwise read past the end
    // of the input.
    for (const ProgramRecord& record : records)
        if (record.lines >= 0 && record.length <= count && SameAsScanned(record.text, rest, record.length))
            return &record;
    return nullptr;
}

void RepeatedPrograms::Replay(const ProgramRecord& record, XmlScanner& scanner, PatchXmlReceiver& receiver)
{
    // Makes a new list for each use, through the receiver's own operations, because HandleElement
    // takes ownership of what it is given.
    const auto list = [&](uint32_t ref) -> XmlValueListPtr
    {
        if (ref == 0)
            return nullptr;
        const ProgramRecord::List& kept = record.lists[ref - 1];
        const XmlValuePair* pairs = record.pairs.data() + kept.first;
        // The first pair exists: Keep marks a record with an empty list unusable, and Finish does
        // not let such a record be found.
        XmlValueListPtr made = receiver.NewValueList(receiver.NewValuePair(pairs[0].name, pairs[0].value));
        for (uint32_t k = 1; k < kept.count; ++k)
            receiver.AddValuePair(*made, receiver.NewValuePair(pairs[k].name, pairs[k].value));
        if (kept.tag != 0)
            receiver.SetValueListTag(*made, kept.tag);
        return made;
    };
    using Op = ProgramRecord::Op;
    for (const ProgramRecord::Call& call : record.calls)
        switch (call.op)
        {
        case Op::BEGIN_SECTION:
            receiver.BeginSection(call.kind);
            break;
        case Op::END_SECTION:
            receiver.EndSection();
            break;
        case Op::ELEMENT:
        {
            // Built in separate statements so that the receiver sees the lists made in a fixed
            // order; the evaluation order of function arguments is not specified.
            XmlValueListPtr first = list(call.lists[0]);
            XmlValueListPtr second = list(call.lists[1]);
            XmlValueListPtr third = list(call.lists[2]);
            receiver.HandleElement(call.kind, std::move(first), std::move(second), std::move(third));
            break;
        }
        case Op::BEGIN_PROGRAM:
            receiver.BeginProgram(call.texts[0], call.texts[1], call.texts[2]);
            break;
        case Op::END_PROGRAM:
            receiver.EndProgram();
            break;
        case Op::BEGIN_GROUP:
            receiver.BeginGroup(call.texts[0], call.texts[1], call.texts[2]);
            break;
        case Op::END_GROUP:
            receiver.EndGroup();
            break;
        case Op::BEGIN_ZONE:
            receiver.BeginZone(call.texts[0], call.texts[1], call.texts[2]);
            break;
        case Op::END_ZONE:
            receiver.EndZone();
            break;
        }
    // Nothing has moved the scanner up to here. It now skips to just past the end tag and is given
    // the line feeds counted at the first reading, as the skipped text is not counted again.
    scanner.PassOver(record.length, record.lines);
}

ProgramRecord* RepeatedPrograms::Start(const XmlScanner& scanner, size_t length)
{
    size_t count = 0;
    const uint8_t* rest = scanner.WholeInputRest(count);
    // A length of 0 is RecordableLength's refusal. The subtraction cannot wrap, because only
    // lengths that fit the remainder are ever added to recordedText: with 60 MB recorded, a text
    // of 5 MB is refused.
    if (rest == nullptr || length == 0 || length > count || length > MAX_RECORDED_TEXT - recordedText)
        return nullptr;
    ProgramRecord& record = records.emplace_back();
    record.text = rest;
    record.length = length;
    record.lines = -1; // not yet read to its end
    return &record;
}

// Accepts the null that Start answers when it refuses, so a caller can pass the result on
// unchecked.
void RepeatedPrograms::Finish(ProgramRecord* record, size_t scannedLength, int32_t linesCounted)
{
    if (record == nullptr)
        return;
    // A reading that consumed more or less than the expected text would leave the scanner in
    // another place than a replay does, so its calls cannot stand for that text.
    if (!record->usable || scannedLength != record->length || &records.back() != record)
    {
        // Only the newest record can be removed from the end, and the caller's pointer is dead
        // after that. An older one stays in place with lines -1, where Find passes over it.
        if (&records.back() == record)
            records.pop_back();
        return;
    }
    // From here on Find can answer this record.
    record->lines = linesCounted;
    // Counted only for records that are kept, so a dropped one takes nothing from the limit.
    recordedText += record->length;
}
