#pragma once

// The grammar of the patch XML dialect.
//
// Design note. Patch bodies are not read with a general XML parser. The
// scanner (XmlScanner.h) turns the text into tokens and ParsePatchXml checks
// the document against a fixed grammar in one pass: every element has a
// fixed place, attributes stand in a fixed order, and the only data are
// quoted attribute values. No document tree is built. The object elements
// (Z2_Bank, Z2_Container, Z2_Program, Z2_Group, Z2_Zone, Z2_Preset) call
// their Begin operation as soon as the ">" of their start tag is read and
// their End operation after their last child; container elements open a
// section right after their start tag and close it after their end tag;
// every other element gathers its V lines (name/value pairs) and its
// attributes into lists and is handed to HandleElement when its end tag has
// been read. Calls run in document order.
//
// Accepted document: the declaration "<?xml version=\"...\"?>" (nothing
// else), one root element among Z2_Container, Z2_Program, Z2_Bank,
// Z2_Preset and Outputs, and the end of the input. The element table
// (children in order; + one or more; ? optional; empty forms "/>" or a start
// tag directly followed by its end tag, which call nothing):
//
//   Z2_Bank name version: Parameters Scripts? Outputs OutputsNextPlugin? Slots
//       BeginBank, section 1; EndBank
//   Slots: Z2_Container+ ("/>" empty)                        section 17
//   Z2_Container index name type version: Parameters Automation? Polyphony
//       Programs                   BeginContainer, section 2; EndContainer
//   Programs: Z2_Program+ ("/>" empty)                       section 16
//   Z2_Program index name version: Parameters Scripts Automation? Polyphony
//       ProgramInsertFX ProgramSendFX Groups Zones
//                                  BeginProgram, section 3; EndProgram
//   Groups: Z2_Group+, Zones: Z2_Zone+, FXChain: Z2_Effect+ (both empty forms)
//   Z2_Group index name version: Parameters Automation? PlayPosOffset
//       LoopOffset GroupStart PlaybackMode GroupInsertFX IntModulators
//       ExtModulators              BeginGroup, section 4; EndGroup
//   Z2_Zone index groupIdx version: Parameters Loops Sample Slices
//                                  BeginZone, section 5; EndZone
//   Parameters: V+ (both empty forms)                        element 9
//   Scripts: Script+ (both) section 18; Script index version: V+  element 15
//   Automation: AutObj+ ("/>") section 21; AutObj version: V+ element 16
//   Polyphony: VoiceGroup+ section 15; VoiceGroup index version: V+ element 11
//   ProgramInsertFX, ProgramSendFX, GroupInsertFX: Z2_Effect+ (both)
//       sections 8, 9, 7
//   Z2_Effect index version: V+ and one effect child          element 1
//   effect children Delay Chorus Flanger Phaser Reverb SendLevels VOV
//       Compressor Inverter Limiter Gainer SurroundPanner LoFi Shaper Stereo
//       Distortion (version), Filter (type version): V+
//   PlayPosOffset, LoopOffset, PlaybackMode version: V+ (both empty forms,
//       with the version)                                     elements 12, 13, 6
//   GroupStart: StartCriteria+ (both) section 13;
//       StartCriteria index version: V+                       element 5
//   IntModulators, ExtModulators: Z2_IntMod+, Z2_ExtMod+ (both) sections 10, 11
//   Z2_IntMod index version: Targets V+ and one of LFO Envelope Arpegg
//       EnvFollow Glide (type version: V+)                    element 2
//   Z2_ExtMod index version: Targets V+ ModTable?            element 3
//   Targets: Target+ section 12; Target index: V+
//   ModTable version: V+ (element 4 directly inside Z2_Preset)
//   Loops: Loop+ (both) section 6; Loop index version: V+     element 7
//   Sample: V+                                                element 8
//   Slices: Slice+ (both) section 14; Slice index: V+         element 10
//   Outputs: Parameters Output* (both) section 19
//   OutputsNextPlugin: Output+ (both) section 20
//   Output index name version: V+, or Parameters (V+) then FXChain
//       SetOutputIndex as soon as the index is read          element 14
//   Z2_Preset version: one of PlaybackMode Z2_IntMod Z2_Effect ModTable
//       FXChain Script             BeginPreset
//
// A V element is <V name="..." value="..."/> or <V name="..."
// value="..."></V>; a V list keeps its pairs in document order. Lists get
// their tag and attribute pairs at their element's end tag: elements with
// an index get tag = the index in decimal (ReadXmlInt) and ("version", ...)
// appended; AutObj, ModTable, PlayPosOffset, LoopOffset, PlaybackMode and
// the effect children get ("version", ...) appended (effect children then
// get their child code as tag); modulator children and Filter get ("type",
// ...) and ("version", ...) appended and their child code as tag; Target and
// Slice lists start with ("index", ...) followed by their V pairs, and the
// lists of one Targets or Slices element are joined in order; an Output's
// list (its own V pairs or those of its Parameters) gets ("name", ...) and
// ("version", ...) appended.
//
// Failure: the first token that cannot continue a valid document ends the
// parse with one report "parse error" and the answer 1. What ran before
// stays done; lists not yet handed over are freed. The parser tracks the
// nesting of the elements it is inside; a document nesting deeper than the
// limit ends with "parser stack overflow" and the answer 2. Every list of
// the dialect is read iteratively, so a patch of any number of zones,
// groups or values stays far below the limit.
//
// Runs on the loader's thread; the receiver and the scanner belong to it.

#include "engine/patchxml/XmlValueList.h"

#include <cstdint>

class XmlScanner;

// Sections opened with BeginSection.
enum XmlSection : int32_t
{
    XML_SECTION_BANK = 1,
    XML_SECTION_CONTAINER = 2,
    XML_SECTION_PROGRAM = 3,
    XML_SECTION_GROUP = 4,
    XML_SECTION_ZONE = 5,
    XML_SECTION_LOOPS = 6,
    XML_SECTION_GROUP_INSERT_FX = 7,
    XML_SECTION_PROGRAM_INSERT_FX = 8,
    XML_SECTION_PROGRAM_SEND_FX = 9,
    XML_SECTION_INT_MODULATORS = 10,
    XML_SECTION_EXT_MODULATORS = 11,
    XML_SECTION_TARGETS = 12,
    XML_SECTION_GROUP_START = 13,
    XML_SECTION_SLICES = 14,
    XML_SECTION_POLYPHONY = 15,
    XML_SECTION_PROGRAMS = 16,
    XML_SECTION_SLOTS = 17,
    XML_SECTION_SCRIPTS = 18,
    XML_SECTION_OUTPUTS = 19,
    XML_SECTION_OUTPUTS_NEXT_PLUGIN = 20,
    XML_SECTION_AUTOMATION = 21,
};

// Elements handed to HandleElement.
enum XmlElementKind : int32_t
{
    XML_ELEMENT_EFFECT = 1,
    XML_ELEMENT_INT_MOD = 2,
    XML_ELEMENT_EXT_MOD = 3,
    XML_ELEMENT_MOD_TABLE = 4,
    XML_ELEMENT_START_CRITERIA = 5,
    XML_ELEMENT_PLAYBACK_MODE = 6,
    XML_ELEMENT_LOOP = 7,
    XML_ELEMENT_SAMPLE = 8,
    XML_ELEMENT_PARAMETERS = 9,
    XML_ELEMENT_SLICES = 10,
    XML_ELEMENT_VOICE_GROUP = 11,
    XML_ELEMENT_PLAY_POS_OFFSET = 12,
    XML_ELEMENT_LOOP_OFFSET = 13,
    XML_ELEMENT_OUTPUT = 14,
    XML_ELEMENT_SCRIPT = 15,
    XML_ELEMENT_AUT_OBJ = 16,
};

// Tags of the lists of modulator and effect children.
enum XmlChildCode : int32_t
{
    XML_CHILD_LFO = 17,
    XML_CHILD_ENVELOPE = 18,
    XML_CHILD_ENV_FOLLOW = 19,
    XML_CHILD_ARPEGG = 20,
    XML_CHILD_GLIDE = 21,
    XML_CHILD_FILTER = 22,
    XML_CHILD_COMPRESSOR = 23,
    XML_CHILD_LIMITER = 24,
    XML_CHILD_GAINER = 25,
    XML_CHILD_INVERTER = 26,
    XML_CHILD_SURROUND_PANNER = 27,
    XML_CHILD_LOFI = 28,
    XML_CHILD_DISTORTION = 29,
    XML_CHILD_SHAPER = 30,
    XML_CHILD_STEREO = 31,
    XML_CHILD_CHORUS = 32,
    XML_CHILD_FLANGER = 33,
    XML_CHILD_PHASER = 34,
    XML_CHILD_REVERB = 35,
    XML_CHILD_DELAY = 36,
    XML_CHILD_SEND_LEVELS = 37,
    XML_CHILD_VOV = 38,
};

// Results of ParsePatchXml.
inline constexpr int32_t XML_PARSE_ACCEPTED = 0;
inline constexpr int32_t XML_PARSE_SYNTAX_ERROR = 1;
inline constexpr int32_t XML_PARSE_STACK_OVERFLOW = 2;
// The deepest nesting the parser follows.
inline constexpr int32_t XML_PARSE_MAX_DEPTH = 1000;

// What the grammar calls: the XML patch loader implements it. Texts are
// value texts of the scanner (or the grammar's constant names) and stay
// valid for the load. The list operations have the plain behaviour below;
// a loader may override them (for instance to count). Every list handed to
// HandleElement or JoinValueLists belongs to the receiver from then on.
class PatchXmlReceiver
{
public:
    virtual ~PatchXmlReceiver() = default;

    // A syntax error: "parse error" or "parser stack overflow".
    virtual void ReportParseError(const char* message) = 0;

    virtual XmlValuePair NewValuePair(const char* name, const char* value);
    // A list holding the pair.
    virtual XmlValueListPtr NewValueList(XmlValuePair pair);
    // The pair at the end of the list.
    virtual void AddValuePair(XmlValueList& list, XmlValuePair pair);
    // The pairs of second appended to first in order; second is disposed of.
    virtual void JoinValueLists(XmlValueList& first, XmlValueListPtr second);
    virtual void SetValueListTag(XmlValueList& list, int32_t tag);

    virtual void BeginSection(int32_t kind) = 0;
    virtual void EndSection() = 0;
    // A finished element with one to three lists (unused ones are null).
    virtual void HandleElement(int32_t kind, XmlValueListPtr first, XmlValueListPtr second,
                               XmlValueListPtr third) = 0;

    virtual void BeginBank(const char* name, const char* version) = 0;
    virtual void EndBank() = 0;
    virtual void BeginContainer(const char* index, const char* name, const char* type, const char* version) = 0;
    virtual void EndContainer() = 0;
    virtual void BeginProgram(const char* index, const char* name, const char* version) = 0;
    virtual void EndProgram() = 0;
    virtual void BeginGroup(const char* index, const char* name, const char* version) = 0;
    virtual void EndGroup() = 0;
    virtual void BeginZone(const char* index, const char* groupIdx, const char* version) = 0;
    virtual void EndZone() = 0;
    virtual void BeginPreset(const char* version) = 0;
    // The index attribute of an Output, in decimal, before anything inside it.
    virtual void SetOutputIndex(int32_t index) = 0;
};

// Parses the scanner's whole input (pulling tokens through XmlLex) and calls
// the receiver. XML_PARSE_ACCEPTED, XML_PARSE_SYNTAX_ERROR or
// XML_PARSE_STACK_OVERFLOW. maxDepth bounds the nesting followed.
int32_t ParsePatchXml(XmlScanner& scanner, PatchXmlReceiver& receiver, int32_t maxDepth = XML_PARSE_MAX_DEPTH);
