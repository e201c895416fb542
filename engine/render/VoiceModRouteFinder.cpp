#include "engine/render/VoiceModRouteFinder.h"

#include "engine/dsp/DspModuleBase.h"
#include "engine/params/ModTarget.h"
#include "engine/playmodes/Voice.h"
#include "engine/render/DspModulatorLink.h"
#include "engine/render/VoiceModulatorLink.h"

#include <algorithm>
#include <bit>
#include <iterator>

static_assert(VoiceModRoutes::MAX_MODULATORS == Voice::MAX_MODULATORS);
static_assert(VoiceModRoutes::MAX_ROUTES == Voice::MAX_MODULATORS * ModTargetList::CAPACITY);
static_assert(VoiceModRoutes::MAX_MODULATORS <= 64, "the modulator masks are 64 bits");

namespace
{

int32_t ModulatorsOf(const Voice& voice) noexcept
{
    return std::min<int32_t>(voice.modulatorCount, Voice::MAX_MODULATORS);
}

// What Find and a render read of every copy lie scattered over the voice's
// module block: asking for those lines at once lets the loads overlap
// instead of each waiting in turn. The first `lines` lines of each
// modulator (two hold the switches; seven its common part and the start
// of its own), and with `inserts` the first line of each
// insert. Prefetches never fault and change nothing but timing.
void PrefetchCopies(const Voice& voice, int32_t lines, bool inserts) noexcept
{
    const int32_t count = ModulatorsOf(voice);
    for (int32_t m = 0; m < count; ++m)
    {
        const char* object = reinterpret_cast<const char*>(voice.modulators[m]);
        if (object == nullptr)
            continue;
        for (int32_t line = 0; line < lines; ++line)
            __builtin_prefetch(object + 64 * line);
    }
    if (inserts)
        for (const ProcessingModule* insert : voice.inserts)
            if (insert != nullptr)
                __builtin_prefetch(insert);
}

constexpr int32_t FIND_LINES = 2;
constexpr int32_t RENDER_LINES = 7;

// Reads nothing of the copies themselves: whatever moves a switch of a
// voice's copy forgets its routes (ForgetVoiceModRoutes).
bool StillHold(const VoiceModRoutes& r, const Voice& voice, const VoiceModulatorLink* link) noexcept
{
    return r.known != 0 && r.kept != 0 && r.link == link && r.moduleMemory == voice.moduleMemory &&
           r.moduleMemorySize == voice.moduleMemorySize && r.modulatorCount == ModulatorsOf(voice);
}

bool HasVolumeTarget(const DspModuleBase& m) noexcept
{
    const int32_t used = m.targets.CountInUse();
    for (int32_t e = 0; e < used; ++e)
        if (m.targets.entries[e].target == ModTargetId::VOLUME)
            return true;
    return false;
}

void Find(VoiceModRoutes& r, Voice& voice, const VoiceModulatorLink* link, VoiceModRoute* spill) noexcept
{
    const int32_t count = ModulatorsOf(voice);
    const bool ownTable = link == &DspModulatorLink();
    r.moduleMemory = voice.moduleMemory;
    r.moduleMemorySize = voice.moduleMemorySize;
    r.link = link;
    r.modulatorCount = static_cast<uint8_t>(count);
    r.known = 1;
    r.kept = ownTable ? 1 : 0;
    r.spilled = 0;
    r.count = 0;
    r.takesInputs = 0;
    r.sharedSignals = 0;
    r.controllers = 0;
    r.volumeEnvelope = -1;
    VoiceModRoute* out = r.routes;
    for (int32_t m = 0; m < count; ++m)
    {
        const DspModuleBase* modulator = voice.modulators[m];
        if (modulator == nullptr)
        {
            r.kept = 0;
            continue;
        }
        const uint64_t bit = uint64_t{1} << m;
        const bool own = voice.OwnsModule(modulator);
        r.kept = own ? r.kept : 0;
        // Under another table a modulator the voice does not own may be any
        // object of that table's: only the table reads it.
        if (own || ownTable)
        {
            const ModulatorClass kind = modulator->modulatorClass;
            if (kind == ModulatorClass::CONTROLLER)
                r.controllers |= bit;
            else if (own && (modulator->depthModulationStyle == 2 || modulator->acceptsRateModulation != 0 ||
                             modulator->acceptsShapeModulation != 0))
                r.takesInputs |= bit;
            if (r.volumeEnvelope < 0 && own && kind == ModulatorClass::ENVELOPE && modulator->bypassed == 0 &&
                HasVolumeTarget(*modulator))
                r.volumeEnvelope = m;
        }
        // The modulators' own table renders a signal into the shared one
        // only when the copy shares it; another table decides for itself.
        if (!ownTable || modulator->shared != 0)
            r.sharedSignals |= bit;
        if (link == nullptr)
            continue;
        const ModTargetList* targets = link->targets(*modulator);
        if (targets == nullptr)
            continue;
        const int32_t used = targets->CountInUse();
        for (int32_t e = 0; e < used; ++e)
        {
            if (r.count == VoiceModRoutes::HELD_ROUTES && r.spilled == 0)
            {
                if (spill == nullptr)
                {
                    r.kept = 0;
                    break; // no room for the rest
                }
                // More than the record holds: all of them in the spill buffer.
                std::copy(r.routes, r.routes + r.count, spill);
                out = spill + r.count;
                r.spilled = 1;
                r.kept = 0;
            }
            const ModTarget& entry = targets->entries[e];
            *out++ =
                VoiceModRoute{entry.target, entry.targetObjIdx, entry.intensity, static_cast<uint8_t>(m)};
            ++r.count;
        }
    }
    // The routes the render head takes before and after the sample read.
    r.beforeRead = 0;
    r.afterRead = 0;
    if (r.spilled == 0)
    {
        for (int32_t i = 0; i < r.count; ++i)
        {
            const uint32_t bit = uint32_t{1} << i;
            if (IsBeforeReadTarget(r.routes[i].target))
                r.beforeRead |= bit;
            else if (IsAfterReadTarget(r.routes[i].target))
                r.afterRead |= bit;
        }
    }
    // The inputs the voice chain renders for a modulator (ProcessVoiceModule):
    // the routes of the others aimed at its slot.
    r.fedInputs = 0;
    const VoiceModRoute* found = r.spilled != 0 ? spill : r.routes;
    for (int32_t i = 0; i < r.count; ++i)
    {
        const VoiceModRoute& route = found[i];
        if (route.target < ModTargetId::INTENSITY || route.target > ModTargetId::PULSE_WIDTH)
            continue;
        for (int32_t k = 0; k < count; ++k)
            if (k != route.modulator && voice.modulatorSlot[k] == route.object)
                r.fedInputs |= uint64_t{1} << k;
    }
    // Of those, the one input route of a fed modulator when it is a
    // controller's intensity route: the render head takes it at rest every
    // block without looking for it.
    std::fill(std::begin(r.controllerInput), std::end(r.controllerInput), VoiceModRoutes::NO_CONTROLLER_INPUT);
    if (r.spilled != 0)
        return;
    for (uint64_t fed = r.fedInputs; fed != 0; fed &= fed - 1)
    {
        const int32_t k = std::countr_zero(fed);
        int32_t input = -1;
        for (int32_t i = 0; i < r.count; ++i)
        {
            const VoiceModRoute& route = r.routes[i];
            if (route.target < ModTargetId::INTENSITY || route.target > ModTargetId::PULSE_WIDTH ||
                route.object != voice.modulatorSlot[k] || route.modulator == k)
                continue;
            if (input >= 0 || route.target > ModTargetId::INTENSITY_UPPER ||
                (r.controllers >> route.modulator & 1) == 0)
            {
                input = -1;
                break;
            }
            input = i;
        }
        if (input >= 0)
            r.controllerInput[k] = static_cast<uint8_t>(input);
    }
}

} // namespace

// `forRender`: the routes are taken for a render, which reads more of
// every copy and the inserts (PrefetchCopies) whether or not they hold.
void RefreshVoiceModRoutes(Voice& voice, VoiceModRoute* spill, bool forRender) noexcept
{
    VoiceModRoutes& r = voice.modRoutes;
    const VoiceModulatorLink* link = GetVoiceModulatorLink();
    const bool hold = StillHold(r, voice, link);
    if (forRender)
        PrefetchCopies(voice, RENDER_LINES, true);
    else if (!hold)
        PrefetchCopies(voice, FIND_LINES, false);
    if (!hold)
        Find(r, voice, link, spill);
}

void ForgetVoiceModRoutes(Voice& voice) noexcept
{
    voice.modRoutes.known = 0;
}

namespace
{
VoiceModRouteSpan RoutesForRender(Voice& voice, VoiceModRoute* spill) noexcept
{
    const VoiceModRoutes& r = voice.modRoutes;
    if (r.rendering == 0)
        RefreshVoiceModRoutes(voice, spill, true);
    return VoiceModRouteSpan{r.spilled != 0 ? spill : r.routes, r.count};
}
} // namespace

VoiceModRoutesInRender::VoiceModRoutesInRender(Voice& voice, VoiceModRoute* spill) noexcept
    : routes(RoutesForRender(voice, spill)), record(voice.modRoutes), outermost(record.rendering == 0)
{
    record.rendering = 1;
}

VoiceModRoutesInRender::~VoiceModRoutesInRender()
{
    if (outermost)
        record.rendering = 0;
}
