#pragma once

// The process-wide vector-path switch.
//
// Every hot signal routine of the engine exists twice: a plain path that
// processes one sample at a time (the reference, and the fallback for buffers
// that break the alignment rules) and a four-wide vector path. One switch for
// the whole process decides which one runs:
//
//   - UpdateSimdFlag() takes the processor's features from the framework's
//     capability word (GP_CpuFeatures) once at module start, after the
//     framework has read its system information. Until it is called the
//     switch asks the processor on first use, so tools and tests that never
//     run the module start still get the right path.
//   - VectorPathEnabled() answers the switch; it is a relaxed atomic load and
//     costs nothing next to a block of samples.
//   - ScopedPlainPath forces the plain path for its lifetime (tests run every
//     kernel both ways, benchmarks compare the two).
//
// How a module builds on it (the pattern every kernel table follows):
//
//   struct FooKernels { void (*foo)(float*, int) noexcept; };
//   extern const FooKernels fooPlainKernels;   // scalar templates
//   extern const FooKernels fooVectorKernels;  // from Foo_SSE2.cpp / Foo_AVX2.cpp
//   inline const FooKernels& FooKernelTable() noexcept
//   {
//       return VectorPathEnabled() ? fooVectorKernels : fooPlainKernels;
//   }
//
// Hot code fetches the table once per block (or calls a thin wrapper that
// does) and never tests processor features itself. The vector entries keep
// their own alignment rules and fall back to the scalar template for the
// samples those rules exclude, so both tables give the same results.

// True when this processor offers four-wide single-precision arithmetic (SSE
// and SSE2, which the vector kernels use).
bool CpuOffersVectorPath() noexcept;

// The wider kernels some tables choose once at start in place of their SSE2
// ones: the processor offers AVX (or AVX2 with fused multiply-adds) and the
// system keeps the wide registers (the compiler's probe checks both).
bool CpuOffersAvx() noexcept;
bool CpuOffersAvx2Fma() noexcept;

// Sets the switch from GP_CpuFeatures. Called once by the module start,
// after GP_ReadSystemInfo and before any engine renders.
void UpdateSimdFlag() noexcept;

// True when kernels should take their vector path: the processor offers it
// and no ScopedPlainPath is open. Any thread.
bool VectorPathEnabled() noexcept;

// Forces the plain path while it lives. Scopes nest. Meant for tests and
// benchmarks on the control thread while no audio runs.
class ScopedPlainPath
{
public:
    ScopedPlainPath() noexcept;
    ~ScopedPlainPath();
    ScopedPlainPath(const ScopedPlainPath&) = delete;
    ScopedPlainPath& operator=(const ScopedPlainPath&) = delete;
};
