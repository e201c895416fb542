#pragma once

// The root of every signal-processing object of the engine.
//
// Two branches grow from DspObject: the audio modules that filters and
// effects derive from (ProcessingModule) and the internal modulators. The
// root holds what every module shares: the identity its owner assigns, the
// bypass switch, the serial a group draws for it, the parameter-change mark,
// the sample rate and the object a voice copy points back to.
//
// Life cycle. Owners allocate modules from the engine memory pool,
// construct them in place (CreateModuleInPool) and destroy them with
// DestroyModuleInPool, which runs the virtual destructor chain and returns
// the storage to the pool. A voice holds byte copies of its group's filters
// and effects; those are never constructed or destroyed, so module classes
// keep their state in plain fields (no owning standard containers) and the
// copy's `origin` still names the group's object. Modulators are the
// exception: their voice copies are copy-constructed (DspModuleBase::CopyInto),
// which is why the root's copy constructor is open to derived classes.
//
// Threads: settings change on the control thread under the engine lock;
// the audio thread reads them and writes `parametersChanged` through the
// group's modulation. Nothing here locks.

#include "engine/base/MemoryPool.h"

#include <cstdint>
#include <new>
#include <type_traits>

class DspObject
{
public:
    DspObject() noexcept;
    virtual ~DspObject();
    DspObject& operator=(const DspObject&) = delete;

    // Stores the sample rate in Hz. Derived classes recompute what depends
    // on it. Control thread.
    virtual void SetSampleRate(float rate) noexcept;
    // Stores the sample rate only, without recomputing anything.
    virtual void SetSampleRateNoUpdate(float rate) noexcept;
    // Takes the settings of another object of the same class (the root:
    // `bypassed`), never its running state. Called under the owner's lock
    // with a configured temporary, so a parameter change never resets the
    // sound.
    virtual void CopySettings(const DspObject& other) noexcept;
    // True when both objects carry the same identity.
    virtual bool IsSameKind(const DspObject& other) const noexcept;
    // Clears the per-block modulation state (the root: `parametersChanged`).
    // Audio thread, before the group adds its modulation for the block.
    virtual void Reset() noexcept;

    // The module id its owner assigns after creation; -1 while unset.
    int32_t identity = -1;
    // The module is switched off (owners skip it).
    uint8_t bypassed = 0;
    // Instance number drawn from the engine's module serial counter by a
    // group; -1 for modules of programs and outputs. Voices compare it to
    // tell whether their copies are stale.
    int32_t serial = -1;
    // Set by whoever changes a parameter of a running module; the module
    // recomputes its coefficients at the next opportunity and clears it.
    uint8_t parametersChanged = 0;
    // Hz.
    float sampleRate = 44100.0f;
    // This object; a voice's byte copy keeps naming the group's object.
    DspObject* origin = this;

protected:
    // Copies every field, `origin` included, so a copy names the object it
    // was made from (or that object's origin). Derived classes with storage
    // of their own decide what a copy shares.
    DspObject(const DspObject&) noexcept = default;
};

// Constructs a module in storage from the pool. Null when the pool has no
// room. Control thread.
template <typename Module, typename... Args>
Module* CreateModuleInPool(MemoryPool& pool, Args&&... args) noexcept
{
    static_assert(std::is_base_of_v<DspObject, Module>, "modules derive from DspObject");
    static_assert(alignof(Module) <= 16, "pool storage is 16-byte aligned");
    static_assert(std::is_nothrow_constructible_v<Module, Args...>, "module constructors do not throw");
    void* storage = pool.Allocate(static_cast<int32_t>(sizeof(Module)));
    if (storage == nullptr)
        return nullptr;
    return new (storage) Module(static_cast<Args&&>(args)...);
}

// Runs the destructor chain of a module made by CreateModuleInPool and
// returns its storage to the same pool; null is ignored. Control thread,
// while no render thread can reach the module.
void DestroyModuleInPool(MemoryPool& pool, DspObject* module) noexcept;
