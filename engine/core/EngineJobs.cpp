// The engine's side of the background worker's jobs (BackgroundWorker.h).
// Runs on the worker thread, never on the audio thread: the jobs suspend the
// engine or a slot and may load files.

#include "engine/core/Engine.h"

#include "engine/effects/ConvolutionModule.h"
#include "engine/model/Container.h"
#include "engine/model/Output.h"
#include "engine/model/Program.h"

namespace
{
// Carries out the jobs the worker hands to RunWorkerJob, which marks the engine busy and switches
// on the job's kind. Kinds without a case of their own go to RunParameterJob as parameter changes.
// Unload jobs suspend the engine or slot first, clear the rack under engineLock and resume last,
// holding the editor's lock throughout. Whatever the case did, the job's kind is finally recorded
// as a changed tag on the target's container or on the rack.
constexpr int32_t OUTPUT_TARGET_BASE = 8192; // job targets from here on address output target - 8192

// Holds the attached editor's lock while a job changes what it shows.
class EditorLock
{
public:
    explicit EditorLock(EngineEditorWindow* service) : service(service)
    {
        // With no editor attached both ends do nothing, so callers need no check of their own.
        if (service != nullptr)
            service->LockEditor(true);
    }
    ~EditorLock()
    {
        if (service != nullptr)
            service->LockEditor(false);
    }
    // A copy would unlock the editor a second time.
    EditorLock(const EditorLock&) = delete;
    EditorLock& operator=(const EditorLock&) = delete;

private:
    EngineEditorWindow* service;
};

// Marks the engine busy with a job (workerBusy, under its worker lock), also
// when the job ends in an exception.
class BusyMark
{
public:
    explicit BusyMark(Engine& engine) : engine(engine) { Set(1); }
    ~BusyMark() { Set(0); }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

private:
    // The lock is held just for the write, not for the job, so other threads can read the flag
    // while the job runs.
    void Set(uint8_t value)
    {
        GP_Lock lock(engine.workerLock);
        engine.workerBusy = value;
    }
    Engine& engine;
};
} // namespace

// Records a tag on the container holding the target program, or on the rack for other targets,
// output targets included.
void Engine::MarkParamChanged(int32_t target, int32_t tag) noexcept
{
    // The tag is a bit index into changedTags, so anything outside the table is dropped here.
    if (tag < 0 || tag >= ENGINE_PARAM_TAG_COUNT)
        return;
    if (target >= 0 && target < GLOBAL_PROGRAM_COUNT)
    {
        // A program whose slot has no container marks nothing; it does not fall back to the rack's
        // tags.
        if (Container* container = rack.GetContainer(SlotOfProgram(target)))
            container->changedTags.set(static_cast<size_t>(tag));
        return;
    }
    rack.changedTags.set(static_cast<size_t>(tag));
}

// Sets one parameter from the job. For kinds 128 to 136 it then looks up the effect slot the job
// addresses and commits the new settings to its live module.
void Engine::RunParameterJob(const EngineJob& job)
{
    // The convolution parameters rebuild under the engine lock and reach
    // their live module only when it commits them.
    const bool convolution = job.kind >= 128 && job.kind <= 136;
    SetEngineParameter(job.target, job.kind, 2, ParamValue::Float(job.a3), job.a1, job.a0, job.a2, true, convolution);
    if (!convolution)
        return;
    const ModuleSlot* slot = nullptr;
    if (job.target >= OUTPUT_TARGET_BASE)
    {
        // Target 8194, for instance, is output 2, and a1 is the insert slot within it.
        Output* output = rack.GetOutput(job.target - OUTPUT_TARGET_BASE);
        if (output != nullptr && job.a1 >= 0 && job.a1 < OUTPUT_INSERT_SLOTS)
            slot = &output->effectSlots[job.a1];
    }
    else if (Program* program = rack.GetProgram(job.target);
             program != nullptr && job.a1 >= 0 && job.a1 < PROGRAM_INSERT_SLOTS)
        slot = job.a2 >= 1 ? &program->insertSlots[job.a1] : &program->sendSlots[job.a1];
    // Also reached with null when the output or program is missing or a1 is out of range; the
    // parameter has been set by then, and just the commit is left out.
    if (slot == nullptr || !slot->IsValid())
        return;
    // The worker is the thread that applies convolution settings.
    if (auto* module = dynamic_cast<ConvolutionModule*>(slot->object))
        module->CommitParameters();
}

void Engine::RunWorkerJob(const EngineJob& job)
{
    // Declared ahead of the switch, so it is destroyed after the cases' editor locks: the busy
    // flag falls once the editor is released and the tag is marked.
    BusyMark busy(*this);
    switch (job.kind)
    {
    case JOB_RESET_ENGINE:
        // -1 restarts the whole engine, a valid slot number just that slot; other values restart
        // nothing.
        if (job.a0 == -1)
        {
            Suspend(false);
            Resume();
        }
        else if (IsValidSlot(job.a0))
        {
            SuspendSlot(job.a0);
            ResumeSlot(job.a0);
        }
        break;

    case JOB_UNLOAD_SLOT:
    {
        EditorLock editor(uiService);
        Container* container = IsValidSlot(job.a0) ? rack.GetContainer(job.a0) : nullptr;
        // An empty slot fails this test and the -1 test below, so it leaves the status text alone.
        if (container != nullptr && container->IsUsed())
        {
            EditorLock again(uiService);
            MarkProgramChanged(-1);
            SuspendSlot(job.a0);
            {
                // Taken after the suspend and released before the resume. The container pointer is
                // used again after ClearContainer, so that call must leave the object alive.
                GP_Lock lock(engineLock);
                rack.ClearContainer(job.a0);
                container->Reset();
            }
            UpdateContinuousProcessingFlag();
            ResumeSlot(job.a0);
            // These tables are indexed by key alone, so marks left by other slots go too.
            for (int32_t key = 0; key < 128; ++key)
                noteOnDisplay[key] = releaseDisplay[key] = KeyDisplayEntry{};
        }
        else if (job.a0 == -1)
        {
            EditorLock again(uiService);
            Suspend(false);
            {
                GP_Lock lock(engineLock);
                rack.Reset();
            }
            MarkProgramChanged(-1);
            // Done between the reset and Resume, while the engine is still suspended.
            RefreshSystemScripts(-1, false);
            Resume();
        }
        else
            break;
        statusText[0] = '\0';
        statusTextChanged = 1;
        break;
    }

    case JOB_LOAD_PATCH:
        if (IsValidSlot(job.a0))
        {
            EditorLock editor(uiService);
            RunPatchLoadJob(job.a0, job.path);
        }
        break;

    case JOB_LOAD_IR_SAMPLE:
        // Here a0 is the effect's index and a1 picks the insert chain (nonzero) or the send chain
        // (0).
        if (job.target >= 0 && job.target < GLOBAL_PROGRAM_COUNT)
        {
            Program* program = rack.GetProgram(job.target);
            EffectSlotParams* record = program == nullptr ? nullptr
                                       : job.a1 != 0      ? program->GetInsertEffect(job.a0)
                                                          : program->GetSendEffect(job.a0);
            if (record == nullptr || record->type == EffectType::NONE)
                break;
            // The path has to be in the record before the rebuild, which works from the records.
            record->convolution.irFile = job.path;
            if (job.a1 != 0)
                program->RebuildInsertEffects(true);
            else
                program->RebuildSendEffects(true);
        }
        else if (job.target >= OUTPUT_TARGET_BASE)
        {
            Output* output = rack.GetOutput(job.target - OUTPUT_TARGET_BASE);
            if (output == nullptr || job.a0 < 0 || job.a0 >= OUTPUT_INSERT_SLOTS)
                break;
            output->effects[job.a0].convolution.irFile = job.path;
            rack.UpdateOutputEffects(false, true);
        }
        break;

    case JOB_RELOAD_CONVOLUTION:
        if (Program* program = rack.GetProgram(job.target))
            FinishProgramConvolutionReloads(*program);
        break;

    default:
        RunParameterJob(job);
        break;
    }
    // Cases that broke off early come here as well.
    MarkParamChanged(job.target, job.kind);
}
