#pragma once

// The multiply, screen and add bodies of the modulators (a signal mapped
// and combined with a target) over a lane type: groups of WIDTH samples
// with unaligned loads and stores, the rest by the scalar reference. Each
// sample's value depends on its own signal and target alone, and the lanes
// take the scalar body's operations in its order, so every width and every
// split between lanes and the scalar loop gives the same bits. The lane
// type supplies V, WIDTH, Load, Store, Set1, Mul, Add and Sub.

#include "engine/dsp/ModulatorKernels.h"
#include "engine/dsp/ModulatorKernelsScalar.h"

#include <cstdint>

namespace modapplylanes
{

template <class L, bool REPLACE>
void MultiplyLanes(float* target, const float* signal, float scale, float offset, int32_t count) noexcept
{
    const typename L::V s = L::Set1(scale);
    const typename L::V o = L::Set1(offset);
    int32_t i = 0;
    for (; i + L::WIDTH <= count; i += L::WIDTH)
    {
        const typename L::V v = L::Add(L::Mul(L::Load(signal + i), s), o);
        L::Store(target + i, REPLACE ? v : L::Mul(L::Load(target + i), v));
    }
    modscalar::Multiply(target, signal, scale, offset, i, count, REPLACE);
}

template <class L, bool REPLACE>
void ScreenLanes(float* target, const float* signal, float scale, float offset, int32_t count) noexcept
{
    const typename L::V s = L::Set1(scale);
    const typename L::V o = L::Set1(offset);
    const typename L::V one = L::Set1(1.0f);
    int32_t i = 0;
    for (; i + L::WIDTH <= count; i += L::WIDTH)
    {
        const typename L::V v = L::Add(L::Mul(L::Load(signal + i), s), o);
        if constexpr (REPLACE)
            L::Store(target + i, v);
        else
            L::Store(target + i, L::Sub(one, L::Mul(L::Sub(one, L::Load(target + i)), L::Sub(one, v))));
    }
    modscalar::ScreenStrided(target, signal, scale, offset, i, count, 1, REPLACE);
}

template <class L, bool REPLACE>
void AddLanes(float* target, const float* signal, float amount, int32_t count) noexcept
{
    const typename L::V a = L::Set1(amount);
    int32_t i = 0;
    for (; i + L::WIDTH <= count; i += L::WIDTH)
    {
        const typename L::V v = L::Mul(L::Load(signal + i), a);
        L::Store(target + i, REPLACE ? v : L::Add(L::Load(target + i), v));
    }
    modscalar::AddStrided(target, signal, amount, i, count, 1, REPLACE);
}

// The bodies with the replace choice taken once per call.
template <class L>
void Multiply(float* target, const float* signal, float scale, float offset, int32_t count, bool replace) noexcept
{
    if (replace)
        MultiplyLanes<L, true>(target, signal, scale, offset, count);
    else
        MultiplyLanes<L, false>(target, signal, scale, offset, count);
}

template <class L>
void Screen(float* target, const float* signal, float scale, float offset, int32_t count, bool replace) noexcept
{
    if (replace)
        ScreenLanes<L, true>(target, signal, scale, offset, count);
    else
        ScreenLanes<L, false>(target, signal, scale, offset, count);
}

template <class L> void Add(float* target, const float* signal, float amount, int32_t count, bool replace) noexcept
{
    if (replace)
        AddLanes<L, true>(target, signal, amount, count);
    else
        AddLanes<L, false>(target, signal, amount, count);
}

} // namespace modapplylanes
