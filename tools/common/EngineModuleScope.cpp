/*
 * Brings up the memory pools, the modules and the shared tables in order of dependence, and keeps
 * a flag for what this scope itself started. The destructor undoes just the flagged steps, so a
 * module that was already running stays up. A failed start is neither thrown nor logged; it shows
 * in Ready, which callers ask before they make an engine.
 */
#include "tools/common/EngineModuleScope.h"

#include "ab/src/AB_Init.h"
#include "engine/base/MemoryPool.h"
#include "engine/content/Settings.h"
#include "engine/core/BackgroundWorker.h"
#include "engine/dsp/Pow2Table.h"
#include "engine/effects/PannerMath.h"
#include "engine/playmodes/TimeMachineProcessor.h"
#include "engine/render/DspModulatorLink.h"
#include "engine/render/InterpolationTables.h"
#include "engine/samples/SampleAnalysis.h"
#include "gp/src/Common/GP_Init.h"
#include "seq/src/SeqInit.h"

EngineModuleScope::EngineModuleScope(EngineModuleSet set) : set(set)
{
    if (objectMemoryPool == nullptr && sampleMemoryPool == nullptr)
        createdPools = CreateGlobalMemoryPools();
    if (!GP_IsInitialised())
        startedGp = Init_GP(GP_VERSION, GP_BUILD_FLAGS) == 1;
    // If GP did not come up, AB is not tried; both flags then stay false and the destructor calls
    // neither exit.
    if (GP_IsInitialised() && !AB_IsStarted())
        startedAb = Init_AB(AB_VERSION, GP_BUILD_FLAGS);
    if (set == EngineModuleSet::PLAYER)
    {
        if (!SEQ_IsInitialised())
            startedSeq = Init_SEQ(SEQ_VERSION, SEQ_BUILD_FLAGS) == 1;
        Settings::Load();
        if (!EngineWorker::IsRunning())
        {
            EngineWorker::Start();
            startedWorker = EngineWorker::IsRunning();
        }
    }
    // Any result but OK leaves the flag false, which makes Ready false and skips the free in the
    // destructor.
    builtTables = BuildInterpolationTables() == TableBuildResult::OK;
    InitPow2Table();
    InstallVoiceModulatorLink(&DspModulatorLink());
    InitGrainLengthLogs();
    InitPannerSineTables();
    InstallSampleAnalysis();
}

EngineModuleScope::~EngineModuleScope()
{
    // The worker goes first, while the tables and modules are still there.
    if (startedWorker)
        EngineWorker::Stop();
    if (builtTables)
        FreeInterpolationTables();
    if (startedSeq)
        Exit_SEQ();
    if (startedAb)
        Exit_AB();
    if (startedGp)
        Exit_GP();
    if (createdPools)
        ReleaseGlobalMemoryPools();
}

bool EngineModuleScope::Ready() const
{
    const bool engine = GP_IsInitialised() && AB_IsStarted() && builtTables && objectMemoryPool != nullptr &&
                        sampleMemoryPool != nullptr;
    return set == EngineModuleSet::PLAYER ? engine && SEQ_IsInitialised() : engine;
}
