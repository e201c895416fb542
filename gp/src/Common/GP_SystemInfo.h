#pragma once

// System information, written once by GP_ReadSystemInfo during Init_GP and
// only read afterwards.

#include "platform/kernel/PF_SystemInfo.h"

#include <cstdint>

// 1 Win32s; 2, 3, 4 the 9x family; 5, 6, 7 the NT family (this platform
// reports itself as NT, with the kernel's version); 0 until read.
extern int32_t GP_OsVersionCode;
extern uint32_t GP_ProcessorCount;
// Processor capabilities: the bits below; 0 until read.
extern uint32_t GP_CpuFeatures;

inline constexpr uint32_t GP_CPU_MMX = 1;
inline constexpr uint32_t GP_CPU_SSE = 2;
inline constexpr uint32_t GP_CPU_3DNOW = 4;
inline constexpr uint32_t GP_CPU_SSE2 = 8;
inline constexpr uint32_t GP_CPU_SSE3 = 16;

// 1, or 0 when the platform or the processor architecture is not handled.
int32_t GP_ReadSystemInfo();
// Fills GP_CpuFeatures.
void GP_DetectCpuFeatures();
// The capability word of the given identification words; osSavesSse false
// clears the SSE bits. 3DNow! is never set on a "GenuineIntel" processor.
uint32_t GP_CpuFeaturesOf(const platform::CpuIdWords& words, bool osSavesSse);
// The version code of an operating-system version.
int32_t GP_OsVersionCodeOf(const platform::OsVersion& version);
