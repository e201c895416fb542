#pragma once

// From a SoundFont preset to the sampler's model: every instrument zone
// that a preset zone reaches becomes one zone of one program; zones whose
// group-wide settings (envelopes, LFOs, filter, exclusive class, sends) are
// equal share one group.
//
// Kept per zone: key and velocity range (the intersection of the preset's
// and the instrument's), root key (the overriding root key, else the
// sample's), tuning (coarse and fine tune and the sample's pitch
// correction, as a pitch factor), attenuation (as a gain), pan, the sample
// offsets and the loop (mode 1 loops until the end, mode 3 until the
// release). Kept per group: the volume envelope as an AHDSR on volume, the
// modulation envelope on pitch and cutoff, the modulation LFO on pitch,
// cutoff and volume and the vibrato LFO on pitch, a cutoff below 13500
// cents as a two-pole low-pass insert with its resonance, the exclusive
// class as a voice group of that exclusion group, and the reverb and chorus
// amounts.
//
// Approximate: key scaling of the envelope hold and decay is taken at the
// middle of the zone's key range; envelope delays are added to the attack;
// the volume envelope's decay and release, straight lines in decibels in
// the SoundFont, are timed so that the sampler's exponential segments
// follow them as closely as they can (SoundFontMapping.cpp); the
// modulation envelope's, straight lines in cents timed for a 100 % change,
// keep their times: the sampler's segment leads a straight line (at most
// 0.30 of the swing ahead), and reaching the sustain sooner, when the
// SoundFont's does, would lead it further;
// the SoundFont modulator lists are not read: the patch writer gives every
// group the default modulators' routes (velocity, pitch wheel, volume,
// expression, pan, modulation wheel, channel pressure and the effect
// depths) but velocity to cutoff; the effect depths scale the sends instead
// of adding to them, so depth 0 silences a send; scale tuning other than
// 100 is taken as 100.
//
// Pure functions over the bank; any thread.

#include "extensions/converter/SoundFontFile.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sfconv
{

// An AHDSR in the sampler's units: milliseconds and a 0..1 sustain level.
struct Ahdsr
{
    float attack = 1.0f;
    float hold = 0.0f;
    float decay = 1.0f;
    float sustain = 1.0f;
    float release = 1.0f;
    bool operator==(const Ahdsr&) const = default;
};

struct MappedGroup
{
    Ahdsr volumeEnvelope;
    // The modulation envelope and how far it moves pitch (octaves) and the
    // cutoff setting (0..1 scale); unused when both are 0.
    Ahdsr modEnvelope;
    float modEnvToPitch = 0.0f;
    float modEnvToCutoff = 0.0f;
    // The modulation LFO: rate (Hz), fade-in (ms), depths on pitch
    // (octaves), cutoff (setting) and volume (fraction of full level).
    float modLfoRate = 8.176f;
    float modLfoDelay = 0.0f;
    float modLfoToPitch = 0.0f;
    float modLfoToCutoff = 0.0f;
    float modLfoToVolume = 0.0f;
    // The vibrato LFO.
    float vibLfoRate = 8.176f;
    float vibLfoDelay = 0.0f;
    float vibLfoToPitch = 0.0f;
    // The low-pass: present when the cutoff lies below 13500 cents.
    bool filter = false;
    float cutoffHz = 0.0f;
    float cutoffSetting = 1.0f; // on the sampler's cutoff scale
    float resonance = 0.0f;     // 0..1
    int32_t exclusiveClass = 0; // 0: none
    // The sends at full effect depth (controller 91, 93 at 127): the zone's
    // amount plus the 20 % of the default modulators, at most 1.
    float reverbSend = 0.0f;
    float chorusSend = 0.0f;
    bool operator==(const MappedGroup&) const = default;
};

enum class MappedLoop : int32_t
{
    NONE = 0,
    UNTIL_END = 3,
    UNTIL_RELEASE = 4,
};

struct MappedZone
{
    int32_t group = 0;
    int32_t sample = 0; // index into the bank's sample headers
    int32_t lowKey = 0;
    int32_t highKey = 127;
    int32_t lowVelocity = 1;
    int32_t highVelocity = 127;
    int32_t rootKey = 60;
    float volume = 1.0f; // linear gain
    float pan = 0.0f;    // -1..1
    float tune = 1.0f;   // pitch factor
    // Frames from the start of the sample file the zone plays from, and its
    // end counted back from the file's last frame (0 or negative).
    int32_t sampleStart = 0;
    int32_t sampleEnd = 0;
    MappedLoop loop = MappedLoop::NONE;
    int32_t loopStart = 0; // frames in the sample file
    int32_t loopLength = 0;
};

struct MappedProgram
{
    std::string name;
    int32_t program = 0; // the preset's program number 0..127
    int32_t bank = 0;
    std::vector<MappedGroup> groups;
    std::vector<MappedZone> zones;
};

// Maps one preset (index into font.presets).
MappedProgram MapPreset(const SoundFont& font, size_t presetIndex);

// The cutoff setting of the sampler's filters for a frequency in Hz (the
// inverse of their cutoff curve at 44100 Hz), clamped to 0..1.
float CutoffSettingForHz(float hz) noexcept;

// SoundFont units.
float TimecentsToMs(int32_t timecents) noexcept;
float AbsoluteCentsToHz(int32_t cents) noexcept;

} // namespace sfconv
