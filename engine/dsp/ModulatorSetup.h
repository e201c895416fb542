#pragma once

// The settings routines of the modulators: they turn a modulator record
// (what the user edits and the patch stores: milliseconds, tempo-synced
// note values, curve and level settings) into the values its live module
// runs on at the module's sample rate and the engine's tempo. The group's
// module rebuild runs them on every rebuild, after the module exists and
// has its rate, so a change of tempo or of a record reaches the module at
// the next rebuild; voices take the new settings through CopySettings.
//
// Rates of LFOs and the step modulator are limited to 0.02..210 Hz, synced
// or not, and their point on the normalised scale is written back into
// the record (`normalizedFrequency`). Times are converted with the note
// values' ToTime, synced values limited to the ranges noted below.
//
// Control thread, under the engine lock when the module is live.

#include <cstdint>

struct AhdsrSettings;
struct DbdSettings;
struct ExternalModulator;
struct FlexEnvSettings;
struct InternalModulator;
class AhdsrEnvelope;
class DbdEnvelope;
class FlexibleEnvelope;
class ControllerModulator;
class DspModuleBase;
class EnvelopeBase;
class EnvelopeFollower;
class GlideModulator;
class LfoBase;
class StepModulator;

// Bypass, rate (written back), fade-in (0..5000 ms), pulse width, and the
// wave mix of a multi LFO.
void ApplyLfoSettings(InternalModulator& record, LfoBase& module, float tempo) noexcept;
// Bypass and the settings of the envelope's form: AHDSR (attack and hold
// up to 15000 ms, decay and release up to 25000 ms), flexible (point times
// up to 40000 ms on the grid note value) or decay-break-decay (decays up to
// 25000 ms). A module of another form than the record's takes nothing but
// the bypass.
void ApplyEnvelopeSettings(const InternalModulator& record, EnvelopeBase& module, float tempo) noexcept;
// The three envelope forms' blocks alone (the static-modulation pass applies
// scaled copies of them). Allocation-free, audio thread too.
void ApplyAhdsrSettings(const AhdsrSettings& settings, AhdsrEnvelope& module, float tempo) noexcept;
void ApplyFlexibleSettings(const FlexEnvSettings& settings, FlexibleEnvelope& module, float tempo) noexcept;
void ApplyDbdSettings(const DbdSettings& settings, DbdEnvelope& module, float tempo) noexcept;
// Bypass, step count, single trigger, rate (written back) and the steps in
// use (as pitch steps when the record's only target is tune and it
// retriggers).
void ApplyStepSettings(InternalModulator& record, StepModulator& module, float tempo) noexcept;
// Bypass, adaption, attack and decay coefficients, gain.
void ApplyFollowerSettings(const InternalModulator& record, EnvelopeFollower& module) noexcept;
// Bypass; for subtypes 0 (time per semitone) and 1 (fixed time) the glide
// time (0..25000 ms) and mode.
void ApplyGlideSettings(const InternalModulator& record, GlideModulator& module, float tempo) noexcept;
// Bypass, polarity (pitch bend and key position are bipolar) and the
// smoothing time ("delay", negative counts as 0).
void ApplyExternalSettings(const ExternalModulator& record, ControllerModulator& module) noexcept;

// The routine of the record's kind, when the module is of that kind's
// class; false (nothing applied) otherwise.
bool ApplyInternalModulatorSettings(InternalModulator& record, DspModuleBase& module, float tempo) noexcept;
