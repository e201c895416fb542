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
// the steps are then applied to the record exactly as the text's own
// reading would apply them. Holds at most MAX_TABLES texts; later ones are
// read as they come. Control thread; one reader at a time.
class ModTableMemo
{
public:
    static constexpr size_t MAX_TABLES = 256;

    // Forgets every text (and frees what they held).
    void Clear();

    // ReadModTable's work, with the steps of the list's text taken from an
    // earlier list of the same text when there was one.
    int32_t Read(ExternalModulator& record, const ParameterSource& table);

private:
    struct Step
    {
        bool isVersion = false; // a version entry, else a support point
        uint16_t version = 0;
        int32_t index = 0;      // as written: AddPoint limits it
        float value = 0.0f;
    };
    struct Steps
    {
        std::vector<Step> steps;
        int32_t applied = 0;
    };

    static Steps Convert(const ParameterSource& table);
    static int32_t Apply(ExternalModulator& record, const Steps& steps);

    std::unordered_map<std::string, Steps> tables;
    std::string key; // the text of the list at hand
};

// The element's three lists: targets, own values (with "version"), the
// ModTable list or null. Sets the kind to 1 (in use). Answers the pairs
// applied. With a memo, the table's text is converted only once per memo.
int32_t ReadExternalModulatorXml(ExternalModulator& record, const ParameterSource& targets,
                                 const ParameterSource& values, const ParameterSource* table,
                                 ModTableMemo* memo = nullptr);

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
