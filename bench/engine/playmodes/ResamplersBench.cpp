// Output frames per second of every resampler, per storage format, on the
// plain path and on the vector path, over block sizes 16 to 4096.
//
// Names read reader/format/path/block, for example
// cubicConstant/Float32/Vector/1024. Constant and steady readers run at
// ratio 1.37; modulated ones get per-output pitch factors between 0.8 and
// 1.6. Readers named ...NearUnity run just below unity instead: constant at
// 0.985, modulated between 0.97 and 1.0 (the unstretched kernel). Ring
// readers read a ring whose wrap point falls inside every block. The loop
// cases read a short repeating loop at a steady step (see RunLoop).

#include "engine/playmodes/Resamplers.h"
#include "engine/render/InterpolationTables.h"
#include "engine/samples/SampleFormat.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Times direct calls into the resampler function tables through Google Benchmark and reports them
// as a frame rate. During static initialization RegisterAll builds the interpolation tables, then
// crosses the rows of READERS and LOOPS with the storage formats and the plain and vector tables.
// RunReader starts the same read afresh in each iteration, while RunLoop carries its place in the
// loop from one iteration into the next. Both take input from test channels built on first use and
// shared between runs, and they copy the slots, so a changed read pointer or ring index stays
// local to one run.
constexpr int32_t CHANNEL_FRAMES = 1 << 15;
// Longer than the input of the longest block: 4096 outputs at a factor of at most 1.6 advance less
// than 6554 frames, so a block crosses the wrap point once and not twice.
constexpr int32_t RING_FRAMES = 8192;
constexpr float RATIO = 1.37f;
constexpr float NEAR_UNITY_RATIO = 0.985f;
constexpr float SLOW_RATIO = 0.5f;

// One channel of smooth test data in every format, with guards.
struct Channels
{
    // The slots hold raw pointers into these buffers, so the buffers must not be resized after
    // construction, and a copied Channels would still point at the original's storage.
    std::vector<std::byte> storage[SAMPLE_FORMAT_COUNT];
    SampleReadSlot slot[SAMPLE_FORMAT_COUNT];

    explicit Channels(int32_t frames)
    {
        for (SampleFormat format : {SampleFormat::INT16, SampleFormat::INT24, SampleFormat::FLOAT32})
        {
            const int32_t f = FormatSlot(format);
            // The zero fill also settles the guard elements ahead of frame 0, because the loop
            // below writes from element SAMPLE_GUARD_FRAMES onwards. The base pointer is taken
            // afterwards, since assign allocates.
            storage[f].assign(StorageBytes(format, frames), std::byte{0});
            std::byte* base = storage[f].data();
            for (int32_t k = 0; k < frames; ++k)
            {
                // The two partials sum to at most 0.9 in magnitude, so the integer formats are
                // encoded without reaching full scale.
                float v = static_cast<float>(0.6 * std::sin(0.013 * k) + 0.3 * std::sin(0.41 * k));
                std::byte* e =
                    base + static_cast<ptrdiff_t>(k + SAMPLE_GUARD_FRAMES) * BytesPerElement(format);
                if (format == SampleFormat::INT16)
                    SampleInt16::Encode(e, v);
                else if (format == SampleFormat::INT24)
                    SampleInt24::Encode(e, v);
                else
                    SampleFloat32::Encode(e, v);
            }
            slot[f].storageBase = base;
            slot[f].frameCount = frames;
            slot[f].readOffset = 0;
            slot[f].readPointer = base + SAMPLE_GUARD_FRAMES * BytesPerElement(format);
        }
    }
};

// Built on the first call. RunReader and RunLoop make that call ahead of their timed loops, so
// encoding the channel does not count in the figures.
Channels& Linear()
{
    static Channels channels(CHANNEL_FRAMES);
    return channels;
}

Channels& Ring()
{
    static Channels channels(RING_FRAMES);
    return channels;
}

const std::vector<float>& Pitch()
{
    // The 4096 entries match the largest registered block, so a larger block needs a longer table.
    // The sine moves slowly: over 16 outputs the factor only goes from 1.2 to about 1.212, while a
    // 4096 block passes through the whole range from 0.8 to 1.6.
    static const std::vector<float> pitch = []
    {
        std::vector<float> v(4096);
        for (size_t k = 0; k < v.size(); ++k)
            v[k] = static_cast<float>(1.2 + 0.4 * std::sin(0.002 * static_cast<double>(k)));
        return v;
    }();
    return pitch;
}

const std::vector<float>& NearUnityPitch()
{
    // The swing of 0.015 around 0.985 peaks at 1.0 and does not go above it, which keeps the
    // modulated reads on the near-unity side. The length is tied to the largest block, as in
    // Pitch.
    static const std::vector<float> pitch = []
    {
        std::vector<float> v(4096);
        for (size_t k = 0; k < v.size(); ++k)
            v[k] = static_cast<float>(0.985 + 0.015 * std::sin(0.002 * static_cast<double>(k)));
        return v;
    }();
    return pitch;
}

// Picks the call in RunReader's switch. Several rows of READERS may share one value and differ in
// quality or ratio, as the 9 and 25 kernel rows do.
enum class Reader
{
    CUBIC_CONSTANT,
    CUBIC_MODULATED,
    CUBIC_STEADY,
    CUBIC_CONSTANT_REVERSE,
    CUBIC_MODULATED_REVERSE,
    KERNEL_CONSTANT,
    KERNEL_MODULATED,
    KERNEL_CONSTANT_REVERSE,
    KERNEL_MODULATED_REVERSE,
    COPY_FORWARD,
    RING_CONSTANT,
    RING_MODULATED,
    RING_COPY,
};

struct ReaderInfo
{
    Reader reader;
    const char* name;
    int32_t quality; // 0 cubic or copy, 1 or 2 the kernel pairs
    bool hasVector;  // the vector table has its own body for it
    // Swaps the pitch table for the modulated readers, but among the constant ones only
    // KERNEL_CONSTANT uses the swapped ratio; the others pass RATIO directly.
    bool nearUnity = false;
    bool slow = false; // a step of SLOW_RATIO (a sample below the engine's rate)
};

// A row whose hasVector is false is registered for the plain table only. The KERNEL rows need
// quality 1 or 2, as their calls dereference both sinc tables.
const ReaderInfo READERS[] = {
    {Reader::CUBIC_CONSTANT, "cubicConstant", 0, true},
    {Reader::CUBIC_MODULATED, "cubicModulated", 0, true},
    {Reader::CUBIC_STEADY, "cubicSteady", 0, true},
    {Reader::CUBIC_STEADY, "cubicSteadySlow", 0, true, false, true},
    {Reader::CUBIC_CONSTANT_REVERSE, "cubicConstantReverse", 0, false},
    {Reader::CUBIC_MODULATED_REVERSE, "cubicModulatedReverse", 0, false},
    {Reader::KERNEL_CONSTANT, "kernelConstant9", 1, true},
    {Reader::KERNEL_CONSTANT, "kernelConstant25", 2, true},
    {Reader::KERNEL_MODULATED, "kernelModulated9", 1, true},
    {Reader::KERNEL_MODULATED, "kernelModulated25", 2, true},
    {Reader::KERNEL_CONSTANT, "kernelConstant9NearUnity", 1, true, true},
    {Reader::KERNEL_CONSTANT, "kernelConstant25NearUnity", 2, true, true},
    {Reader::KERNEL_MODULATED, "kernelModulated9NearUnity", 1, true, true},
    {Reader::KERNEL_MODULATED, "kernelModulated25NearUnity", 2, true, true},
    {Reader::KERNEL_CONSTANT_REVERSE, "kernelConstantReverse25", 2, false},
    {Reader::KERNEL_MODULATED_REVERSE, "kernelModulatedReverse25", 2, false},
    {Reader::COPY_FORWARD, "copyForward", 0, true},
    {Reader::RING_CONSTANT, "ringConstantCubic", 0, true},
    {Reader::RING_CONSTANT, "ringConstant25", 2, true},
    {Reader::RING_MODULATED, "ringModulatedCubic", 0, true},
    {Reader::RING_MODULATED, "ringModulated25", 2, true},
    {Reader::RING_COPY, "ringCopy", 0, true},
};

// Sets up buffers and slots outside the timed loop, then makes one resampler call per iteration.
// The callee counts n down as it writes, which is how a reader that stops early is noticed.
void RunReader(benchmark::State& state, const ResamplerTable* table, SampleFormat format, ReaderInfo info)
{
    const int32_t block = static_cast<int32_t>(state.range(0));
    const FormatResamplers& set = table->For(format);
    const SincTablePair tables = TablesForQuality(info.quality);
    auto work = std::make_unique<KernelWorkBuffers>();
    // With dst one float in, the four extra floats leave one before the output and three after it.
    std::vector<float> out(static_cast<size_t>(block) + 4);
    float* dst = out.data() + 1; // as a voice buffer may be: not 16-byte aligned
    const float* pitch = info.nearUnity ? NearUnityPitch().data() : Pitch().data();
    const float ratio = info.nearUnity ? NEAR_UNITY_RATIO : RATIO;

    SampleReadSlot linear = Linear().slot[FormatSlot(format)];
    SampleReadSlot reverse = linear;
    // Reverse readers start on the last frame, 32767 frames past the forward start, and walk back
    // towards frame 0.
    reverse.readPointer =
        linear.readPointer + static_cast<ptrdiff_t>(CHANNEL_FRAMES - 1) * BytesPerElement(format);
    SampleReadSlot ring = Ring().slot[FormatSlot(format)];
    // For a block of 1024 this is 8192 - 512 = 7680. A copy wraps after 512 outputs, a read at
    // 1.37 after roughly 374.
    ring.ringIndex = RING_FRAMES - block / 2; // the wrap point falls mid-block
    ring.noWrap = 0;

    for (auto _ : state)
    {
        // The readers advance these by reference, so they are set again here; otherwise the next
        // iteration would start where the last one ended, with no outputs left to write.
        float p = 1.5f;
        int32_t q = 1;
        int32_t n = block;
        switch (info.reader)
        {
        case Reader::CUBIC_CONSTANT:
            set.cubicConstant(linear, dst, p, RATIO, n, CHANNEL_FRAMES);
            break;
        case Reader::CUBIC_MODULATED:
            set.cubicModulated(linear, dst, pitch, p, 1.0f, n, CHANNEL_FRAMES);
            break;
        case Reader::CUBIC_STEADY:
            // Only this case looks at info.slow, so the flag has no effect on a row with another
            // reader.
            set.cubicSteady(linear, dst, p, info.slow ? SLOW_RATIO : RATIO, n, CHANNEL_FRAMES);
            break;
        case Reader::CUBIC_CONSTANT_REVERSE:
            set.cubicConstantReverse(reverse, dst, p, RATIO, n, CHANNEL_FRAMES);
            break;
        case Reader::CUBIC_MODULATED_REVERSE:
            set.cubicModulatedReverse(reverse, dst, pitch, p, 1.0f, n, CHANNEL_FRAMES);
            break;
        case Reader::KERNEL_CONSTANT:
            set.kernelConstant(linear, *tables.above, *tables.below, *work, dst, p, ratio, n, CHANNEL_FRAMES);
            break;
        case Reader::KERNEL_MODULATED:
            set.kernelModulated(linear, *tables.above, *tables.below, *work, dst, pitch, p, 1.0f, n,
                                CHANNEL_FRAMES);
            break;
        case Reader::KERNEL_CONSTANT_REVERSE:
            set.kernelConstantReverse(reverse, *tables.above, *tables.below, *work, dst, p, RATIO, n,
                                      CHANNEL_FRAMES);
            break;
        case Reader::KERNEL_MODULATED_REVERSE:
            set.kernelModulatedReverse(reverse, *tables.above, *tables.below, *work, dst, pitch, p, 1.0f, n,
                                       CHANNEL_FRAMES);
            break;
        case Reader::COPY_FORWARD:
            set.copyForward(linear, dst, q, n, CHANNEL_FRAMES);
            break;
        case Reader::RING_CONSTANT:
            // The ring readers take the table pointers themselves, not references, so one entry
            // serves both the cubic rows of quality 0 and the kernel rows of quality 2.
            set.readStreamConstant(ring, tables.above, tables.below, *work, dst, p, RATIO, n, CHANNEL_FRAMES);
            break;
        case Reader::RING_MODULATED:
            set.readStreamModulated(ring, tables.above, tables.below, *work, dst, pitch, p, 1.0f, n,
                                    CHANNEL_FRAMES);
            break;
        case Reader::RING_COPY:
            set.copyRingBlock(ring, dst, q, n, CHANNEL_FRAMES);
            break;
        }
        // Together these two calls make the compiler treat the output as read, so it cannot drop
        // the resampler's writes.
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
        if (n != 0)
        {
            // SkipWithError does not leave the loop by itself, so the break has to follow it.
            state.SkipWithError("the reader stopped before the end of the block");
            break;
        }
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block, benchmark::Counter::kIsRate);
}

// A steady read through a short loop that repeats, as a voice of a sample
// with a short sustain loop reads it: the loop reader's one call against a
// call of the steady reader for each pass (the way the memory loop read
// such loops before it had the loop reader).
struct LoopInfo
{
    const char* name;
    int32_t loopLength;
    float step;
    bool byPass; // one steady call per pass
};

// Rows come in pairs with equal length and step, so the two differ only in how the loop is read. A
// pass lasts about 22 outputs at length 9 and step 0.41, and about 124 at length 150 and step
// 1.21.
const LoopInfo LOOPS[] = {
    {"loop9Steady", 9, 0.41f, false},
    {"loop9SteadyByPass", 9, 0.41f, true},
    {"loop24Steady", 24, 0.58f, false},
    {"loop24SteadyByPass", 24, 0.58f, true},
    {"loop45Steady", 45, 0.73f, false},
    {"loop45SteadyByPass", 45, 0.73f, true},
    {"loop150Steady", 150, 1.21f, false},
    {"loop150SteadyByPass", 150, 1.21f, true},
};

void RunLoop(benchmark::State& state, const ResamplerTable* table, SampleFormat format, LoopInfo info)
{
    const int32_t block = static_cast<int32_t>(state.range(0));
    const FormatResamplers& set = table->For(format);
    const SampleReadSlot slot = Linear().slot[FormatSlot(format)];
    const int32_t bytes = BytesPerElement(format);
    std::vector<float> out(static_cast<size_t>(block) + 4);
    float* dst = out.data() + 1;
    const int32_t loopStart = 1000;
    // Frame 1007 lies inside even the shortest loop, which covers frames 1000 to 1008. The block
    // and wrap counts given here are replaced before the first read.
    LoopPasses passes{loopStart + 7, 1.25f, block, 1 << 20, loopStart, info.loopLength};
    for (auto _ : state)
    {
        // Only the counts are renewed; start and position carry on. Allowing as many wraps as
        // outputs is ample: 4096 outputs at step 0.41 advance about 1679 frames, or some 187 laps
        // of a 9-frame loop.
        passes.remaining = block;
        passes.wrapsLeft = block;
        if (!info.byPass)
        {
            set.cubicSteadyLoop(slot, dst, info.step, passes);
        }
        else
        {
            float* o = dst;
            for (;;)
            {
                SampleReadSlot pass = slot;
                pass.readPointer += static_cast<ptrdiff_t>(passes.start) * bytes;
                const int32_t wanted = passes.remaining;
                // Position 1 stands for frame passes.start, so the limit is the loop end in that
                // numbering. With length 9 and start 1007 it is 1009 - 1007 + 1 = 3.
                set.cubicSteady(pass, o, passes.position, info.step, passes.remaining,
                                loopStart + info.loopLength - passes.start + 1);
                o += wanted - passes.remaining;
                if (passes.remaining <= 0)
                    break;
                // Moves the read back by exactly one loop length and keeps the fraction. From
                // start 1007 and position 3.30, end is 1009, so the next pass has start 1000 and
                // position 1.30. One subtraction is enough because the steps are far shorter than
                // the loops.
                const int32_t whole = static_cast<int32_t>(passes.position);
                const int32_t end = passes.start + whole - 1;
                passes.start = end - info.loopLength;
                passes.position = passes.position - static_cast<float>(whole) + 1.0f;
            }
        }
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * block, benchmark::Counter::kIsRate);
}

const char* FormatName(SampleFormat format)
{
    return format == SampleFormat::INT16 ? "Int16" : format == SampleFormat::INT24 ? "Int24" : "Float32";
}

bool RegisterAll()
{
    // The kernel readers need these tables, so they are built first; if that fails, nothing is
    // registered.
    if (BuildInterpolationTables() != TableBuildResult::OK)
        return false;
    const ResamplerTable* vector = VectorResamplers();
    for (const ReaderInfo& info : READERS)
    {
        for (SampleFormat format : {SampleFormat::FLOAT32, SampleFormat::INT24, SampleFormat::INT16})
        {
            for (const ResamplerTable* table : {&PlainResamplers(), vector})
            {
                // The vector table pointer may be null, in which case only the plain cases are
                // registered.
                if (!table || (table->vector && !info.hasVector))
                    continue;
                std::string name = std::string(info.name) + "/" + FormatName(format) + "/" +
                                   (table->vector ? "Vector" : "Plain");
                benchmark::RegisterBenchmark(name.c_str(), RunReader, table, format, info)
                    ->RangeMultiplier(4)
                    ->Range(16, 4096);
            }
        }
    }
    for (const LoopInfo& info : LOOPS)
    {
        for (SampleFormat format : {SampleFormat::FLOAT32, SampleFormat::INT24, SampleFormat::INT16})
        {
            for (const ResamplerTable* table : {&PlainResamplers(), vector})
            {
                if (!table)
                    continue;
                std::string name = std::string(info.name) + "/" + FormatName(format) + "/" +
                                   (table->vector ? "Vector" : "Plain");
                benchmark::RegisterBenchmark(name.c_str(), RunLoop, table, format, info)
                    ->RangeMultiplier(4)
                    ->Range(16, 4096);
            }
        }
    }
    return true;
}

// The initializer runs the registration before main, and its position below READERS and LOOPS
// keeps it after them in initialization order.
[[maybe_unused]] const bool registered = RegisterAll();
} // namespace
