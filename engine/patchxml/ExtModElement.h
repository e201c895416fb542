#pragma once

// The Z2_ExtMod element: one of a group's 32 external modulators
// (engine/params/ExternalModulator.h) with its Targets sub-element and its
// table, and the older text format's lists of the same record.
//
// Written (for a record in use, kind 1) as
//   <Z2_ExtMod index="i" version="0.90">, the Targets sub-element, the V
//   lines tableOpen, source (its name; empty for a code without one),
//   ccNumber (a "midiCC" source only), bypass, legacyStatModBehaviour,
//   delay, classID, name, initialValue, then, when the record has a table,
//   <ModTable version="0.0"> with one V line "t<k>" per support point k in
//   ascending order and </ModTable>; then </Z2_ExtMod>.
// Only the support points are stored; reading rebuilds the entries between
// them (ModTableReader).
//
// The readers run on a record the caller has reset (ExternalModulator::
// SetDefaults: the table and its support points stay). Keys are taken in
// list order; a key twice keeps its last value; unknown names, unknown
// source names and unknown target names are passed over. A table list: a
// name "t" followed by a decimal number (as "t%d" scans it: "t12", "t12x",
// "t-3") is a support point, its index limited to 0..127; its "version"
// entry ("0.0" as written) is stored as the record's version; finally the
// values below 0 become 0 unless the record's source (as read) is pitch
// bend or key position.
//
// Control thread; never on the audio thread.

#include "engine/content/FileStream.h"
#include "engine/model/ParameterList.h"
#include "engine/params/ExternalModulator.h"
#include "engine/patchxml/XmlValueList.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class Group;

inline constexpr uint16_t EXT_MOD_ELEMENT_VERSION = 0x90;

// Whether the group writer stores the record: in use (kind, source and a
// target) with a target whose id has a name, so the element reads back.
bool IsExternalModulatorWritable(const ExternalModulator& record) noexcept;

// Writes the element at level; 1, or 0 without writing for a record whose
// kind is not 1.
int32_t WriteExternalModulator(const ExternalModulator& record, FileStream& stream, int32_t index, int32_t level);

// What table lists of one text do to a record: their support points and
// version entries in list order, converted once. A patch holds few distinct
// tables many times over (the General MIDI multi: three texts in about a
// thousand tables), and converting their 128 numbers is most of the cost
// of reading a table. Keyed by the whole text of the list's pairs, so a
// list takes the steps of an earlier one only when it holds the same text;
// the steps are then applied to the record with the result the text's own
// reading would have.
//
// A list whose pairs point at the very texts of a list read before (a
// program element read again from its record, RepeatedPrograms.h) is known
// by those pointers without looking at the text: the texts of one load stay
// where they are, unchanged, until the load ends, and the memo is cleared
// with the load. A list whose texts lie in the load's whole input (SetInput)
// is known by the bytes from its first text to the end of its last and where
// in them each text starts, which together fix every text (the few texts
// outside the input, such as a name the grammar supplies, are compared
// whole): one comparison of a few kilobytes instead of taking the texts
// apart.
// Holds at most MAX_TABLES texts, MAX_LISTS lists (about 2 KB each) and
// MAX_LISTS input ranges (about 6 KB each); later ones are read as they
// come. Control thread; one reader at a time.
class ModTableMemo
{
public:
    static constexpr size_t MAX_TABLES = 256;
    static constexpr size_t MAX_LISTS = 1024;

    static constexpr size_t MAX_RANGE_BYTES = 64 * 1024;

    // Forgets every text, list and range (and frees what they held), and
    // the input.
    void Clear();

    // The load's whole input, which stays where it is, unchanged where it
    // has been scanned, until Clear; null when the input is read in pieces.
    void SetInput(const uint8_t* begin, size_t count) noexcept;

    // ReadModTable's work, with the steps of the list's text taken from an
    // earlier list of the same text when there was one.
    int32_t Read(ExternalModulator& record, const XmlValueList& table);

private:
    // What a text does to a record's table: the entries its support points
    // write (the points and the lines between them; their values follow
    // from the text alone) and the points it marks. The entries it does not
    // write keep what the record held.
    struct Steps
    {
        float table[ExternalModulator::TABLE_POINTS] = {};
        uint32_t written[ExternalModulator::MASK_WORDS] = {};
        uint32_t marked[ExternalModulator::MASK_WORDS] = {};
        bool setsVersion = false;
        uint16_t version = 0; // the last version entry's
        int32_t applied = 0;
    };
    // A list read before: its pairs' text pointers and the steps of its text.
    struct SeenList
    {
        std::vector<XmlValuePair> pairs;
        const Steps* steps = nullptr;
    };

    // The input bytes of a list read before and where its texts start in them.
    struct SeenRange
    {
        std::string bytes;
        std::vector<uint64_t> starts; // name and value of each pair (RangeOf)
        std::string outside;          // the texts outside the input, in order
        const Steps* steps = nullptr;
    };

    static Steps Convert(const ParameterSource& table);
    static int32_t Apply(ExternalModulator& record, const Steps& steps);
    const Steps& StepsOfText(const XmlValueList& table, Steps& scratch);
    // The range of the input the list's texts lie in, with where each starts
    // (the texts outside the input taken whole), and its hash; false when no
    // text lies in the input or the range is longer than MAX_RANGE_BYTES.
    bool RangeOf(const XmlValueList& table, const char*& first, size_t& length, uint64_t& hash);

    std::unordered_map<std::string, Steps> tables; // node-based: Steps stay put
    std::unordered_multimap<uint64_t, SeenList> lists; // by PointerHash
    std::unordered_multimap<uint64_t, SeenRange> ranges; // by RangeOf's hash
    const char* inputBegin = nullptr;
    const char* inputEnd = nullptr;
    std::string key; // the text of the list at hand
    static constexpr uint64_t OUTSIDE = ~uint64_t{0}; // a start: the text is in outside
    std::vector<uint64_t> starts; // RangeOf's text starts of the list at hand
    std::string outside;          // and its texts outside the input
};

// The element's three lists: targets, own values (with "version"), the
// ModTable list or null. Sets the kind to 1 (in use). Answers the pairs
// applied.
int32_t ReadExternalModulatorXml(ExternalModulator& record, const ParameterSource& targets,
                                 const ParameterSource& values, const ParameterSource* table);

// A table list (ModTable element, or the older format's table list): marks
// the table present and prepared, rebuilds it from the support points and
// applies the source's lower limit. Answers the pairs applied.
int32_t ReadModTable(ExternalModulator& record, const ParameterSource& table);

// The older format's list of one external modulator, into a reset record:
// version as given, kind 1, bypass off, the older target keys, then
// "delay", "ccNumber", "bypass", "slotIdx" (accepted and ignored) and
// "source"; finally initialValue -1 and legacyStatModBehaviour on. Answers
// the pairs applied.
int32_t ReadExternalModulatorLegacy(ExternalModulator& record, const ParameterSource& values,
                                    uint16_t formatVersion);

// The older format's group operations: a slot outside 0..31 reads nothing
// (0). ReadGroupExternalModulatorLegacy creates the slot's record when
// missing (0 without storage), resets it and reads the list;
// ReadGroupModTableLegacy reads a table only into a slot in use.
int32_t ReadGroupExternalModulatorLegacy(Group& group, const ParameterSource& values, int32_t slot,
                                         uint16_t formatVersion);
int32_t ReadGroupModTableLegacy(Group& group, const ParameterSource& table, int32_t slot);
