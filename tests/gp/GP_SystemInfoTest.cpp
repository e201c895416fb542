/*
 * Checks processor detection on the real machine and two conversions on made-up input. Feature
 * bits and version codes are computed from plain structures passed as arguments, so the tables can
 * cover processors and systems other than the one running the test.
 */
#include "gp/src/Common/GP_SystemInfo.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(GP_SystemInfo, ReadsProcessorsAndFeaturesOfThisMachine)
{
    ASSERT_EQ(GP_ReadSystemInfo(), 1);
    EXPECT_GE(GP_ProcessorCount, 1u);
#if defined(__x86_64__)
    // These three are part of the x86-64 baseline, so any machine running this build must report
    // them.
    EXPECT_EQ(GP_CpuFeatures & (GP_CPU_MMX | GP_CPU_SSE | GP_CPU_SSE2), GP_CPU_MMX | GP_CPU_SSE | GP_CPU_SSE2);
#endif
}

TEST(GP_SystemInfo, FeatureBitsFromIdentificationWords)
{
    struct Case
    {
        const char* vendor;
        uint32_t edx, ecx, extendedEdx;
        bool osSse;
        uint32_t expected;
    };
    const uint32_t all = (1u << 23) | (1u << 25) | (1u << 26);
    // Bits 23, 25 and 26 stand for MMX, SSE and SSE2, which yield 1, 2 and 8; the low ecx bit,
    // SSE3, yields 16, and extended bit 31, 3DNow!, yields 4. Without OS support 2, 8 and 16 drop
    // out, leaving 1 | 4.
    const Case cases[] = {
        {"AuthenticAMD", all, 1, 1u << 31, true, 1 | 2 | 4 | 8 | 16},
        {"GenuineIntel", all, 1, 1u << 31, true, 1 | 2 | 8 | 16}, // never 3DNow!
        {"AuthenticAMD", all, 1, 1u << 31, false, 1 | 4},         // no OS support for SSE state
        {"GenuineIntel", 1u << 23, 0, 0, true, 1},
    };
    for (const Case& c : cases)
    {
        platform::CpuIdWords words;
        std::strcpy(words.vendor, c.vendor);
        words.highestLeaf = 1;
        words.leaf1Edx = c.edx;
        words.leaf1Ecx = c.ecx;
        words.highestExtendedLeaf = 0x80000001u;
        words.extended1Edx = c.extendedEdx;
        EXPECT_EQ(GP_CpuFeaturesOf(words, c.osSse), c.expected) << c.vendor;
    }
    // With default words nothing is reported, even though the OS flag is on.
    platform::CpuIdWords none;
    EXPECT_EQ(GP_CpuFeaturesOf(none, true), 0u);
}

TEST(GP_SystemInfo, OsVersionCodes)
{
    using P = platform::OsPlatform;
    struct Case
    {
        P platform;
        uint32_t major, minor;
        int32_t code;
    };
    // Consumer versions are split by minor number: 4.0 gives 2, 4.10 gives 3 and 4.90 gives 4. A
    // consumer 5.0 also gives 4, while NT 5.0 gives 6, so the platform counts as well as the
    // number.
    const Case cases[] = {
        {P::WIN32S, 3, 1, 1}, {P::CONSUMER, 4, 0, 2}, {P::CONSUMER, 4, 10, 3}, {P::CONSUMER, 4, 90, 4},
        {P::CONSUMER, 5, 0, 4}, {P::NT, 4, 0, 5},     {P::NT, 5, 0, 6},        {P::NT, 5, 1, 7},
        {P::OTHER, 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        platform::OsVersion v;
        v.platform = c.platform;
        v.major = c.major;
        v.minor = c.minor;
        EXPECT_EQ(GP_OsVersionCodeOf(v), c.code) << c.major << "." << c.minor;
    }
}
