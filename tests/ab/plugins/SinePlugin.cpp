// The sine instrument (SineInstrument.h) as a VST 2 shared object. Built
// twice: with the replacing process call, and (SINE_REPLACING=0) announcing
// only the accumulating one.

#include "tests/ab/plugins/SineInstrument.h"

#include "gp/src/Common/GP_CriticalSection.h"

#ifndef SINE_REPLACING
#define SINE_REPLACING 1
#endif

#define SINE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
// This object runs without the framework's start-up, so its interface locks
// come from a lock-block pool set up on first use; it is given back when the
// host unloads the object (every instance is closed by then).
struct LockPoolRelease
{
    ~LockPoolRelease() { GP_DestroyLockBlockPool(); }
} lockPoolRelease;

platform::vst::AEffect* Create(platform::vst::AudioMasterCallback host)
{
    if (host == nullptr || host(nullptr, platform::vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;
    try
    {
        return (new sine::SineEffect(host, SINE_REPLACING != 0))->GetAEffect();
    }
    catch (...)
    {
        return nullptr; // nothing is thrown across the entry point
    }
}
} // namespace

SINE_EXPORT platform::vst::AEffect* VSTPluginMain(platform::vst::AudioMasterCallback host)
{
    return Create(host);
}

SINE_EXPORT platform::vst::AEffect* SineMainEntry(platform::vst::AudioMasterCallback host) __asm__("main");
SINE_EXPORT platform::vst::AEffect* SineMainEntry(platform::vst::AudioMasterCallback host)
{
    return Create(host);
}
