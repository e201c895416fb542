#pragma once

// The framework modules and process-wide tables an engine needs, started for
// the run of a command-line tool and shut down in reverse order when the
// scope ends. Modules and tables that something else started already (a
// test program, a plug-in module in the same process) are left to it.
// Control thread; one scope at a time.
//
// The scope also makes the process-wide memory pools when no one has: an
// engine without them commits every record chunk, bus and sample head
// straight from the system, one mapping each, where the pools hand them out
// of a few large chunks.

enum class EngineModuleSet
{
    ENGINE, // what an engine loads, saves and renders with
    PLAYER, // that, and what the player needs: the sequencer module, the
            // settings (read only: they name the content folder) and the
            // engine's worker, on which program changes load their instruments
};

class EngineModuleScope
{
public:
    explicit EngineModuleScope(EngineModuleSet set);
    ~EngineModuleScope();
    EngineModuleScope(const EngineModuleScope&) = delete;
    EngineModuleScope& operator=(const EngineModuleScope&) = delete;

    // Everything the set asks for is running.
    bool Ready() const;

private:
    EngineModuleSet set;
    bool startedGp = false;
    bool startedAb = false;
    bool startedSeq = false;
    bool startedWorker = false;
    bool builtTables = false;
    bool createdPools = false;
};
