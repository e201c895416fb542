#pragma once

// What the XML patch loader asks of the engine it loads into. The loader
// sits below the engine, so it reaches the engine's rack, sample loading,
// streaming and load-progress display only through this interface; the
// engine implements it (Engine.h), tests implement it over a plain rack.
//
// The operations marked "stand-in" have a body here that does what a model
// without the engine's later parts needs, until the engine overrides them.
//
// Called on the thread of the load (the caller suspends the engine around
// it), never on the audio thread.

#include "engine/content/Path.h"

#include <cstdint>

class AutomationList;
class Group;
class ParameterSource;
class Program;
class Rack;

// Whose automation list an AutObj element belongs to.
enum class AutomationOwner : int32_t
{
    CONTAINER = 2,
    PROGRAM = 3,
    GROUP = 4,
};

class PatchLoaderEngine
{
public:
    virtual ~PatchLoaderEngine() = default;

    // The multi the loader builds into.
    virtual Rack& GetRack() noexcept = 0;

    // The zone's Sample element: the path from its "file_ex2" entry (a
    // stored path, made absolute against patchFolder), a missing file
    // mapped through the engine's substitutions, loaded into the zone
    // purged when loadPurged is set or the "purged" entry is "yes". 1 when
    // the element names no path; otherwise the code of the zone's sample
    // load: 0 loaded, 5 the user chose to stop loading, another code a
    // failure (the zone keeps no sample).
    virtual int32_t ReadZoneSampleXml(int32_t programIndex, int32_t zoneIndex, const ParameterSource& list,
                                      const Path& patchFolder, bool loadPurged) = 0;
    // Whether a zone of the group holds a sample whose path is neither a
    // plain path nor a member of a monolith container (it cannot stream).
    virtual bool GroupHasUnstreamableSample(int32_t programIndex, int32_t groupIndex) const = 0;
    // Whether the streaming extension is loaded.
    virtual bool IsStreamingAvailable() const noexcept = 0;
    // Reloads the samples of one group of a program, on the calling thread.
    virtual int32_t ReloadProgramSamples(int32_t programIndex, int32_t group, bool selectedGroups,
                                         bool synchronous) = 0;
    // Unselects the zones of the program and drops its selected zone.
    virtual void ClearZoneSelection(int32_t programIndex) noexcept = 0;
    // The path to read a file from: the path itself when it exists, else
    // its substitution; empty when neither exists.
    virtual Path MapSamplePath(const Path& path) const = 0;
    // The load progress the engine shows (0..1 during a load, -1 after).
    virtual void SetLoadProgress(float value) noexcept = 0;

    // Drops a group's modulation assignments that lead nowhere. Stand-in:
    // nothing (the group's modulator records are kept as read).
    virtual void ValidateModulationAssignments(Group&) {}
    // Drops a program's automation entries whose effect slot no longer fits.
    // Stand-in: nothing (no automation objects yet).
    virtual void RemoveStaleAutomation(Program&) {}
    // Loads a sample file (or its substitution) into a zone: 0 loaded,
    // 5 the user chose to stop loading, another code a failure (the zone
    // keeps no sample). Stand-in: 2, nothing is loaded.
    virtual int32_t LoadZoneSample(int32_t /*programIndex*/, int32_t /*zoneIndex*/,
                                   const Path& /*samplePath*/, Path* /*loadedFrom*/, bool /*purge*/ = false)
    {
        return 2;
    }
    // Removes one program of a load that failed or was cancelled. Stand-in:
    // the rack's removal.
    virtual void RemoveLoadedProgram(int32_t globalIndex);
    // An assignment list of an older text patch (its values and version):
    // a new automation object at the end of the group's list (groupIndex
    // >= 0) or the program's, read as an older assignment and bound to the
    // rack's engine; kept even when it names no known parameter. False when
    // the program or group does not exist. Called under the engine lock.
    virtual bool ReadLegacyAutomationObject(AutomationOwner owner, int32_t programIndex, int32_t groupIndex,
                                            const ParameterSource& list, uint16_t version);
    // An AutObj element of an automation list: a new automation object at
    // the end of the owner's list (the slot's, the program's or the
    // group's), bound to the rack's engine and addressed by where it stands
    // (a slot's own object by the slot's first program index); an element
    // whose parameter name is unknown is dropped. True when an object was
    // kept. Called under the engine lock.
    virtual bool ReadAutomationObject(AutomationOwner owner, int32_t programIndex, int32_t groupIndex, int32_t slot,
                                      const ParameterSource& list);
};
