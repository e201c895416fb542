// The scan that tells a per-output array at rest from a moving one (a pitch
// factor or pan offset per output): both paths must give the same answer for
// every length and for a difference at any position, and must compare bit
// patterns (a voice at rest must not be read as moving, nor the reverse).

#include "tests/engine/playmodes/ResampleFixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

namespace
{
float WithBits(uint32_t bits)
{
    return std::bit_cast<float>(bits);
}

struct Pattern
{
    const char* name;
    float rest;  // the value held throughout
    float other; // the one value that differs
};

// Lengths around the vector body's steps (8 and 16 values) and its early
// exit (every 64), up to a whole block; the differing value at every
// position, or at none. Each array is its own exact-size heap block, so a
// read past its end shows under AddressSanitizer.
TEST(SteadyScan, BothPathsFindADifferenceAtAnyPosition)
{
    const Pattern patterns[] = {
        {"one unit in the last place", 1.0594631f, std::nextafter(1.0594631f, 2.0f)},
        {"+0 against -0", 0.0f, -0.0f},
        {"NaN payloads", WithBits(0x7FC00000u), WithBits(0x7FC00001u)},
        {"sign of a pan offset", 0.25f, -0.25f},
    };
    for (Path path : {Path::PLAIN, Path::VECTOR})
    {
        const ResamplerTable* table = TableFor(path);
        if (!table)
            continue;
        for (const Pattern& p : patterns)
        {
            for (int32_t length : {1, 2, 7, 8, 9, 15, 16, 17, 31, 63, 64, 65, 79, 128, 1000, 1023, 1024})
            {
                std::unique_ptr<float[]> values(new float[static_cast<size_t>(length)]);
                for (int32_t at = -1; at < length; ++at)
                {
                    SCOPED_TRACE(testing::Message() << PathName(path) << ", " << p.name << ", length "
                                                    << length << ", differing at " << at);
                    for (int32_t k = 0; k < length; ++k)
                        values[k] = k == at ? p.other : p.rest;
                    // A difference at position 0 is one between the first
                    // value and all the others.
                    const bool expected = at < 0 || length == 1;
                    ASSERT_EQ(table->sameBits(values.get(), length), expected);
                }
            }
        }
    }
    SkipIfVectorPathMissing();
}
} // namespace
