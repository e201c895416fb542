#pragma once

// The elements of a group's source settings (GroupRecords.h): PlaybackMode,
// the four StartCriteria inside GroupStart, PlayPosOffset and LoopOffset,
// with their writers, their XML readers and the readers of the older text
// format's value lists.
//
// The group writer writes, at the group's level + 1 and in this order:
// PlayPosOffset, LoopOffset, GroupStart, PlaybackMode. Each of the three
// record elements has an empty form with its version ("<PlayPosOffset
// version=\"0.50\"/>") that a record with nothing to store takes; the empty
// forms call no reader, so the record keeps the values of a new group.
// The writers always write the current versions (0.90 playback mode, 0.70
// start criteria, 0.50 offsets), not the records' version fields.
//
// Readers take the keys they know in list order; a key twice keeps its last
// value; unknown names and words are passed over and not counted; nothing
// is clamped. A tempo-synced value is stored as its plain key plus a
// "noteValue_..." key, written only while synced; reading sets synced
// exactly when the note value read is above 1e-9.
//
// Control thread; never on the audio thread.

#include "engine/content/FileStream.h"
#include "engine/model/GroupRecords.h"
#include "engine/model/ModelConstants.h"
#include "engine/model/ParameterList.h"
#include "engine/patchxml/XmlValueList.h"

#include <cstdint>

inline constexpr uint16_t PLAYBACK_MODE_ELEMENT_VERSION = 0x90;
inline constexpr uint16_t START_CRITERIA_ELEMENT_VERSION = 0x70;
inline constexpr uint16_t OFFSET_ELEMENT_VERSION = 0x50;
// Below this version the legato setting was stored inverted as "retrigger".
inline constexpr uint16_t PLAYBACK_LEGATO_VERSION = 0x90;
// Older text format: below 0x60 the grain length is in samples and a key
// switch has one key ("key"); below 0x70 the time machine's smooth is scaled.
inline constexpr uint16_t LEGACY_GRAIN_MS_VERSION = 0x60;
inline constexpr uint16_t LEGACY_SMOOTH_VERSION = 0x70;

// --- PlaybackMode -------------------------------------------------------------

// Mode 0: the empty form with version 0.90, answer 0. Modes 1..5: the full
// element (type, speed, legato, noteValue_speed while synced, then the
// mode's own keys), answer 1. A mode outside 0..5 has no word and is
// written as the empty form, so the group element stays readable (answer 0).
int32_t WritePlaybackMode(const PlaybackMode& mode, FileStream& stream, int32_t indent);
// The XML list: every key whatever the mode; then, when the version (the
// list's, else the record's) is below 0.90, legato takes the "retrigger"
// value (false without one). Answers the entries recognised.
int32_t ReadPlaybackModeXml(PlaybackMode& mode, const ValueList& list);
// The older format's list with the patch's format version and the engine's
// sample rate (for grain lengths stored in samples): the speed note value is
// reset first, "legato" and "version" are not keys there, and legato is the
// negation of "retrigger" (true when absent). Answers the entries recognised.
int32_t ReadPlaybackModeLegacy(PlaybackMode& mode, const ParameterSource& list, uint16_t formatVersion,
                               float sampleRate);

// --- StartCriteria and GroupStart -----------------------------------------------

// A record whose mode is 0 or outside 1..5 writes nothing (answer 0);
// otherwise the element with mode, the mode's keys and nextCriteria (an
// unknown code written as "and"), answer 1.
int32_t WriteStartCriteria(const StartCriteria& criteria, FileStream& stream, int32_t index, int32_t indent);
// "<GroupStart/>" when all four records are off, else "<GroupStart>", the
// records at indent + 1, "</GroupStart>".
void WriteGroupStart(const StartCriteria (&criteria)[START_CRITERIA_COUNT], FileStream& stream, int32_t indent);
int32_t ReadStartCriteriaXml(StartCriteria& criteria, const ValueList& list);
// Older format: below version 0x60 one "key" sets key_min and key_max;
// from 0x60 on "key_min" and "key_max". "nextCriteria" counts even with an
// unknown word.
int32_t ReadStartCriteriaLegacy(StartCriteria& criteria, const ParameterSource& list, uint16_t formatVersion);

// --- PlayPosOffset and LoopOffset -------------------------------------------------

// The empty form while the offsets are below 1e-9 (zero or negative) and
// snapToZero is off (answer 0); else the full element (answer 1).
int32_t WritePlayPosOffset(const PlayPosOffset& offset, FileStream& stream, int32_t indent);
int32_t WriteLoopOffset(const LoopOffset& offset, FileStream& stream, int32_t indent);
int32_t ReadPlayPosOffsetXml(PlayPosOffset& offset, const ValueList& list);
int32_t ReadLoopOffsetXml(LoopOffset& offset, const ValueList& list);
// Older format: the note values are reset first; no "version" key.
int32_t ReadPlayPosOffsetLegacy(PlayPosOffset& offset, const ParameterSource& list, uint16_t formatVersion);
int32_t ReadLoopOffsetLegacy(LoopOffset& offset, const ParameterSource& list, uint16_t formatVersion);
