#pragma once

// The cases every grain and slice driver benchmark runs, and the signal they
// run on: the unity driver at
// ratio 1, the constant and modulated drivers at 1 and 1.5, each on the
// plain path and (where the machine has one) on the vector path. Names end
// in driver/path/ratio, for example constant/Vector/1.5.

#include "engine/base/AlignedMemoryBlock.h"
#include "engine/playmodes/Resamplers.h"
#include "engine/samples/MarkList.h"
#include "engine/samples/SampleChannelRecord.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace benchdrivers
{

enum class Driver
{
    UNITY,
    CONSTANT,
    MODULATED,
};

// Calls add(nameSuffix, driver, ratio, vector) once per case.
template <class Add> void ForEachDriverCase(const Add& add)
{
    const bool hasVector = VectorResamplers() != nullptr;
    struct DriverInfo
    {
        Driver driver;
        const char* name;
    };
    for (const DriverInfo d : {DriverInfo{Driver::UNITY, "unity"}, DriverInfo{Driver::CONSTANT, "constant"},
                               DriverInfo{Driver::MODULATED, "modulated"}})
    {
        for (const float ratio : {1.0f, 1.5f})
        {
            if (d.driver == Driver::UNITY && ratio != 1.0f)
                continue;
            for (const bool vector : {false, true})
            {
                if (vector && !hasVector)
                    continue;
                add(std::string(d.name) + "/" + (vector ? "Vector" : "Plain") + "/" + (ratio == 1.0f ? "1" : "1.5"),
                    d.driver, ratio, vector);
            }
        }
    }
}

constexpr int32_t MATERIAL_FRAMES = 441000; // 10 s at 44.1 kHz
constexpr int32_t MATERIAL_BLOCK = 1024;    // outputs per driver call

// One channel of the test signal in sample format F (two sines), attached
// to both slots of a channel record, with marks every 10 ms and a block of
// pitch factors between 0.8 and 1.2.
template <class F> struct DriverMaterial
{
    std::vector<std::byte> storage;
    SampleChannelRecord record;
    AlignedMemoryBlock marks;
    std::vector<float> pitch;

    DriverMaterial() : storage(StorageBytes(F::FORMAT, MATERIAL_FRAMES), std::byte{0}), pitch(MATERIAL_BLOCK)
    {
        for (int32_t k = 0; k < MATERIAL_FRAMES; ++k)
        {
            const double x = static_cast<double>(k);
            F::Encode(storage.data() + static_cast<ptrdiff_t>(k + SAMPLE_GUARD_FRAMES) * F::BYTES,
                      static_cast<float>(0.5 * std::sin(0.031 * x) + 0.3 * std::sin(0.47 * x)));
        }
        AttachSlot<F>(record.slots[0], storage.data(), MATERIAL_FRAMES);
        record.slots[1] = record.slots[0];
        MarkList list;
        list.end = MATERIAL_FRAMES;
        for (int32_t k = 0; k < MATERIAL_FRAMES; k += 441)
            list.entries.push_back(MarkEntry{k, 0.3f});
        list.entries.push_back(MarkEntry{MATERIAL_FRAMES, 0.0f});
        StoreMarkList(marks, list);
        for (int32_t k = 0; k < MATERIAL_BLOCK; ++k)
            pitch[static_cast<size_t>(k)] = static_cast<float>(1.0 + 0.2 * std::sin(0.01 * k));
    }
};

} // namespace benchdrivers
