#pragma once

// The grammar of the older text patch format and of the drum-kit text
// format.
//
// Design note. ParseLegacyPatch checks the token stream of the legacy
// scanner (LegacyPatchScanner.h) against a fixed LALR(1) grammar (generated
// from LegacyPatchGrammar.y by GNU Bison) and, while it recognises the
// structure, calls its receiver (the legacy loader) in document order. It
// interprets no value: attribute texts go to the receiver's pending texts
// (PushText) as soon as each is read, value entries become pairs
// (TakeValuePair) that are gathered into lists, and each completed list is
// handed over with a context and a section number (HandleValueList). Every
// start tag pushes exactly the texts that the receiver's operation for it
// pops again; the order is that of the file.
//
// Accepted files: the declaration "<?xml version=\"...\"?>" (its version is
// not pushed), then one program, bank, kit or preset, then the end of the
// input. In the forms below, `a` stands for the attribute a="..." whose text
// is pushed; "X-block" for <X version>, then a V-list and </X>, or <X
// version></X> or <X version/> (the last two hand over no list); a V-list is
// one or more <V name value/> (or <V name value></V>) entries, each made a
// pair after its two pushes. Calls are given as (context, section).
//
//   Program: <Orvl_Program index name version> BeginProgram; <Parameters>
//     V-list </Parameters> (2,0); an optional Automation; Polyphony of one or
//     more <VoiceGroup index version> V-list </VoiceGroup> (2,24 each);
//     FXDelay (2,16), FXChorus (2,17), FXFlanger (2,18), FXPhaser (2,19),
//     FXReverb (2,20) blocks; optionally the insert chain FXCompressor (2,9),
//     FXInverter (2,10, optional), FXLoFi (2,11), FXShaper (2,12), FXStereo
//     (2,13), FXFilter (2,15), FXDistortion (2,14); <Groups> of groups, and
//     <Zones> of zones (each also empty: <C></C> or <C/>); </Orvl_Program>
//     EndProgram.
//   FXFilter: <FXFilter version> V-list, a Filter-block, </FXFilter>: the
//     two lists joined (JoinValueLists); or <FXFilter version></FXFilter> or
//     <FXFilter version/>, which push "0.0" for the missing Filter's version
//     and hand over no list. Two versions are pending either way.
//   Group: <Orvl_Group index name version> BeginGroup; Parameters (0,0);
//     optional Automation; PlayPosOffset (0,4), LoopOffset (0,5),
//     SendLevels (0,1) blocks; Grain (0,7) alone, or after one StartCriteria
//     (0,8), or after <GroupStart> with one or more StartCriteria
//     </GroupStart>; Filter (0,6), FXCompressor (0,9), optional FXInverter
//     (0,10), FXLoFi (0,11), FXShaper (0,12), FXStereo (0,13), optional
//     FXFilter (0,15), FXDistortion (0,14); IntModulators, ExtModulators and
//     an optional StatModulators collection (0,21 / 0,22 / 0,23 per
//     modulator; each collection also empty); </Orvl_Group> EndGroup.
//   StartCriteria: <StartCriteria index version> closed like a block; a
//     missing index pushes "0" before the version.
//   Internal modulator: <Orvl_IntMod index version> V-list, one typed part
//     <T type version> V-list </T> (T one of LFO Envelope Arpegg EnvFollow
//     Glide XSync, whose own word is pushed when T is read), then
//     </Orvl_IntMod>: own list joined with the typed part's.
//   External modulator: <Orvl_ExtMod index version> V-list, an optional
//     <ModTable version> V-list (handed over as (0,25) right after its
//     V-list) </ModTable>, then </Orvl_ExtMod>: its own list. Static
//     modulator: <Orvl_StatMod index version> V-list </Orvl_StatMod>.
//   Automation: <Automation> one or more <AutObj version> V-list (5,0 right
//     after the V-list) </AutObj> </Automation>.
//   Zone: <Orvl_Zone index groupIdx version> BeginZone; Parameters (1,0);
//     <Loops> of <Loop index version> V-list </Loop> (1,3 each) </Loops>
//     (also empty); <Sample> V-list </Sample> (1,2); </Orvl_Zone> EndZone.
//   Bank: <Orvl_Bank name version> BeginBank; Parameters (3,0); zero or more
//     programs; </Orvl_Bank> EndBank.
//   Preset: <Orvl_Preset version> BeginPreset; exactly one of the blocks
//     FXCompressor .. FXReverb, FXFilter, Grain or Filter, or an internal
//     modulator, each (4, its section), or a ModTable (0,25); </Orvl_Preset>.
//   Kit: <ThumpaPatch name [volume] version> BeginKit(1 with the volume, 0
//     without); one or more slots <SampleSlot index slot-attributes>
//     BeginSampleSlot(list) with one or more layers <Sample file lowVelo
//     highVelo layerVolume/> (or ...></Sample>) AddSlotSample each,
//     </SampleSlot> EndSampleSlot; </ThumpaPatch> EndKit. A slot attribute
//     is "volume" or one of the drum-kit keywords from "label" to
//     "bitreduction": its own word and then its text are pushed and made a
//     pair; the pairs form the slot list like a V-list.
//
// Failure: a token that does not fit is reported once as "parse error".
// Recovery happens only inside a V-list: the broken entry becomes an entry
// without pair (null, which the list operations skip), and tokens are
// dropped until one that can follow an entry ("<" of the next entry or the
// block's "</"). Until three tokens have been taken after an error, further
// errors are handled the same way without a report, and an end of input
// there ends the parse. An error with no V-list open ends the parse. The
// receiver decides, when it is told of an error, whether the parse may
// recover at all (ReportParseError answers false: the parse ends at once and
// no further operation is called). The state stack starts with room for 200
// states and doubles up to 1000; more is "parser stack overflow" and ends
// the parse.
//
// Runs on the loader's thread; the receiver owns every list and pair it is
// handed.

#include "engine/patchxml/LegacyValueList.h"

#include <cstdint>
#include <memory>

// The object a list belongs to.
enum LegacyContext : int32_t
{
    LEGACY_CONTEXT_GROUP = 0,
    LEGACY_CONTEXT_ZONE = 1,
    LEGACY_CONTEXT_PROGRAM = 2,
    LEGACY_CONTEXT_BANK = 3,
    LEGACY_CONTEXT_PRESET = 4,
    LEGACY_CONTEXT_AUTOMATION = 5,
};

// The element that supplies a list.
enum LegacySection : int32_t
{
    LEGACY_SECTION_PARAMETERS = 0, // also the values of an AutObj
    LEGACY_SECTION_SEND_LEVELS = 1,
    LEGACY_SECTION_SAMPLE = 2,
    LEGACY_SECTION_LOOP = 3,
    LEGACY_SECTION_PLAY_POS_OFFSET = 4,
    LEGACY_SECTION_LOOP_OFFSET = 5,
    LEGACY_SECTION_FILTER = 6,
    LEGACY_SECTION_GRAIN = 7,
    LEGACY_SECTION_START_CRITERIA = 8,
    LEGACY_SECTION_FX_COMPRESSOR = 9,
    LEGACY_SECTION_FX_INVERTER = 10,
    LEGACY_SECTION_FX_LOFI = 11,
    LEGACY_SECTION_FX_SHAPER = 12,
    LEGACY_SECTION_FX_STEREO = 13,
    LEGACY_SECTION_FX_DISTORTION = 14,
    LEGACY_SECTION_FX_FILTER = 15,
    LEGACY_SECTION_FX_DELAY = 16,
    LEGACY_SECTION_FX_CHORUS = 17,
    LEGACY_SECTION_FX_FLANGER = 18,
    LEGACY_SECTION_FX_PHASER = 19,
    LEGACY_SECTION_FX_REVERB = 20,
    LEGACY_SECTION_INT_MOD = 21,
    LEGACY_SECTION_EXT_MOD = 22,
    LEGACY_SECTION_STAT_MOD = 23,
    LEGACY_SECTION_VOICE_GROUP = 24,
    LEGACY_SECTION_MOD_TABLE = 25,
};

// Results of ParseLegacyPatch.
inline constexpr int32_t LEGACY_PARSE_ACCEPTED = 0;
inline constexpr int32_t LEGACY_PARSE_SYNTAX_ERROR = 1;
inline constexpr int32_t LEGACY_PARSE_STACK_OVERFLOW = 2;

// What the grammar calls: the legacy loader implements it (it is also the
// scanner; NextToken runs its Scan). Texts handed over (PushText) are the
// scanner's or the grammar's constants and must be copied at once.
class LegacyPatchReceiver
{
public:
    virtual ~LegacyPatchReceiver() = default;

    // The next token and, for a string, its text.
    virtual int32_t NextToken(const char*& value) = 0;
    // A syntax error: "parse error" or "parser stack overflow". Answers
    // whether the parse may go on recovering; false ends it at once with
    // LEGACY_PARSE_SYNTAX_ERROR, before any further operation is called.
    virtual bool ReportParseError(const char* message) = 0;

    // One attribute text onto the pending texts.
    virtual void PushText(const char* text) = 0;
    // A pair of the last two pending texts (name, then value), taken off.
    virtual std::unique_ptr<LegacyValuePair> TakeValuePair() = 0;

    // The list operations with their plain behaviour; a loader may override
    // them. A null pair leaves a list as it is (a list begun with one starts
    // empty); a null list stays null; joining returns the other list when one
    // is null, else the first with the second's pairs behind its own.
    virtual std::unique_ptr<LegacyValueList> NewValueList(std::unique_ptr<LegacyValuePair> pair);
    virtual std::unique_ptr<LegacyValueList> AddValuePair(std::unique_ptr<LegacyValueList> list,
                                                          std::unique_ptr<LegacyValuePair> pair);
    virtual std::unique_ptr<LegacyValueList> JoinValueLists(std::unique_ptr<LegacyValueList> first,
                                                            std::unique_ptr<LegacyValueList> second);

    // A completed list (null for an element without values) of the object
    // of the context (LegacyContext) from the element of the section
    // (LegacySection).
    virtual void HandleValueList(int32_t context, int32_t section, std::unique_ptr<LegacyValueList> list) = 0;

    virtual void BeginBank() = 0;
    virtual void EndBank() = 0;
    virtual void BeginProgram() = 0;
    virtual void EndProgram() = 0;
    virtual void BeginGroup() = 0;
    virtual void EndGroup() = 0;
    virtual void BeginZone() = 0;
    virtual void EndZone() = 0;
    virtual void BeginPreset() = 0;

    // Drum kits: volumePresent is 1 when the start tag held "volume".
    virtual void BeginKit(int32_t volumePresent) = 0;
    virtual void EndKit() = 0;
    virtual void BeginSampleSlot(std::unique_ptr<LegacyValueList> slotList) = 0;
    virtual void EndSampleSlot() = 0;
    virtual void AddSlotSample() = 0;
};

// Parses the receiver's whole token stream and calls the receiver.
// LEGACY_PARSE_ACCEPTED, LEGACY_PARSE_SYNTAX_ERROR or
// LEGACY_PARSE_STACK_OVERFLOW.
int32_t ParseLegacyPatch(LegacyPatchReceiver& loader);
