#pragma once

// The constant bodies of the modulators (ModulatorConstantKernels) over a
// lane type: groups of WIDTH target values with unaligned loads and
// stores, the rest by the scalar reference. Each lane rounds as the scalar
// body does, so every width gives the same bits. The lane type supplies V,
// WIDTH, Load, Store, Set1, Mul, Add and Sub.

#include "engine/dsp/ModulatorKernels.h"
#include "engine/dsp/ModulatorKernelsScalar.h"

#include <cstdint>

namespace modconstlanes
{

template <class L> void Fill(float* target, int32_t count, float v) noexcept
{
    const typename L::V value = L::Set1(v);
    int32_t i = 0;
    // Four stores a step: a pitch or gain buffer of a block is filled in
    // a quarter of the loop steps.
    for (; i + 4 * L::WIDTH <= count; i += 4 * L::WIDTH)
    {
        L::Store(target + i, value);
        L::Store(target + i + L::WIDTH, value);
        L::Store(target + i + 2 * L::WIDTH, value);
        L::Store(target + i + 3 * L::WIDTH, value);
    }
    for (; i + L::WIDTH <= count; i += L::WIDTH)
        L::Store(target + i, value);
    modscalar::FillConstant(target, i, count, v);
}

template <class L> void Multiply(float* target, int32_t count, float v) noexcept
{
    const typename L::V value = L::Set1(v);
    int32_t i = 0;
    for (; i + L::WIDTH <= count; i += L::WIDTH)
        L::Store(target + i, L::Mul(L::Load(target + i), value));
    modscalar::MultiplyConstant(target, i, count, v);
}

template <class L> void Add(float* target, int32_t count, float v) noexcept
{
    const typename L::V value = L::Set1(v);
    int32_t i = 0;
    for (; i + L::WIDTH <= count; i += L::WIDTH)
        L::Store(target + i, L::Add(L::Load(target + i), value));
    modscalar::AddConstant(target, i, count, v);
}

template <class L> void Screen(float* target, int32_t count, float v) noexcept
{
    const typename L::V one = L::Set1(1.0f);
    const typename L::V keep = L::Set1(1.0f - v);
    int32_t i = 0;
    for (; i + L::WIDTH <= count; i += L::WIDTH)
        L::Store(target + i, L::Sub(one, L::Mul(L::Sub(one, L::Load(target + i)), keep)));
    modscalar::ScreenConstant(target, i, count, v);
}

template <class L> constexpr ModulatorConstantKernels Table() noexcept
{
    return {&Fill<L>, &Multiply<L>, &Add<L>, &Screen<L>};
}

} // namespace modconstlanes
