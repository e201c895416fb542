#pragma once

// Finds and keeps a voice's modulation routes (engine/params/VoiceModRoutes.h)
// through the installed modulator link (VoiceModulatorLink.h): the render
// head, the engine's voice chain and its share pass read the routes instead
// of walking every modulator's target list each time.
//
// The routes are the entries the link's `targets` gives, in the order the
// render head walks them (modulator by modulator, entries in order; a null
// modulator has none; none without a link). They are kept from call to call
// while the voice's copies stay the same (see the design note of
// VoiceModRoutes: no switch moved, ForgetVoiceModRoutes) and the link is
// the modulators' own table (DspModulatorLink), whose `targets` depend on
// nothing but a copy's target list and its bypass switch; under any other
// table they are found again at every call. Keeping them reads nothing of
// the copies.
//
// Threads: the render thread of the voice's share, or the rendering thread
// while no share renders. Nothing here allocates or blocks.

#include "engine/params/ModTarget.h"
#include "engine/params/VoiceModRoutes.h"
#include "engine/playmodes/Voice.h"

#include <cstdint>

// A run of routes.
struct VoiceModRouteSpan
{
    const VoiceModRoute* first = nullptr;
    int32_t count = 0;

    const VoiceModRoute* begin() const noexcept { return first; }
    const VoiceModRoute* end() const noexcept { return first + count; }
};

// The targets the render head reads before the sample read (its records'
// `beforeRead` routes) and after it (`afterRead`); it does nothing with the
// others.
constexpr bool IsBeforeReadTarget(int16_t target) noexcept
{
    return target == ModTargetId::PITCH || target == ModTargetId::LOOP_START ||
           target == ModTargetId::LOOP_LENGTH || target == ModTargetId::FORMANT_SHIFT ||
           target == ModTargetId::GRAIN_SIZE || target == ModTargetId::GRAIN_SPEED;
}

constexpr bool IsAfterReadTarget(int16_t target) noexcept
{
    return target == ModTargetId::VOLUME || target == ModTargetId::PAN;
}

// Something may have moved a bypass or sharing switch of the voice's
// copies, or changed its module list: the next call finds its routes
// again. Whoever changes them calls it (the engine's SyncVoiceModules,
// MoveVoiceModules, ReleaseVoiceModules, a new voice's start); nothing
// else moves them. The thread that changes them, while the voice does not
// render.
void ForgetVoiceModRoutes(Voice& voice) noexcept;

// The voice's routes, found again unless the kept ones still hold (or the
// render in progress found them: VoiceModRoutesInRender). `spill` is the
// calling share's buffer of VoiceModRoutes::MAX_ROUTES routes, which holds
// them when the voice's record cannot; such routes stay valid until the
// share finds another voice's.
inline VoiceModRouteSpan FindVoiceModRoutes(Voice& voice, VoiceModRoute* spill) noexcept;

// FindVoiceModRoutes' part outside a render in progress: finds the routes
// again unless the kept ones still hold; with `forRender`, also asks for the
// lines of the copies and inserts a render reads.
void RefreshVoiceModRoutes(Voice& voice, VoiceModRoute* spill, bool forRender) noexcept;

// While one lives, the voice's routes are the ones found when it was made:
// the engine services the render head calls during its render take them
// without looking at the modulators again. Nothing changes a voice's
// modulators while it renders. One made while another lives for the voice
// takes the routes that one found.
class VoiceModRoutesInRender
{
public:
    VoiceModRoutesInRender(Voice& voice, VoiceModRoute* spill) noexcept;
    ~VoiceModRoutesInRender();
    VoiceModRoutesInRender(const VoiceModRoutesInRender&) = delete;
    VoiceModRoutesInRender& operator=(const VoiceModRoutesInRender&) = delete;

    const VoiceModRouteSpan routes;

private:
    VoiceModRoutes& record;
    const bool outermost;
};

// The engine asks for a rendering voice's routes several times per
// sub-block; those calls read the record and nothing else.
inline VoiceModRouteSpan FindVoiceModRoutes(Voice& voice, VoiceModRoute* spill) noexcept
{
    const VoiceModRoutes& r = voice.modRoutes;
    if (r.rendering == 0)
        RefreshVoiceModRoutes(voice, spill, false);
    return VoiceModRouteSpan{r.spilled != 0 ? spill : r.routes, r.count};
}
