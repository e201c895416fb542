/*
 * Pins the lookups that turn a packed module identity into display names, subtype names and short
 * codes, and the byte layout those lookups rest on. The first three tests walk tables that mix
 * identities with an expected text and identities where null is the answer. Texts pass through one
 * null-safe helper before they are compared. The last test packs an identity and takes it apart
 * again.
 */
#include "engine/params/ModuleNames.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Replaces null with a visible marker, because building a std::string from null is undefined.
// Comparing strings also checks the characters and not the pointers.
std::string Or(const char* text)
{
    return text != nullptr ? text : "(none)";
}

struct NameCase
{
    ModuleIdentity id;
    const char* shortName; // null: none expected
    const char* longName;
};

} // namespace

TEST(ModuleNames, DisplayNamesOfTheType)
{
    // A display name depends on family and type: 0x40700 and 0x40718 differ in the subtype byte
    // but both give "Filter". Rows with null cover types that have no name, and NO_MODULE.
    const NameCase cases[] = {
        {0x40200, "Compr.", "Compressor"},
        {0x40700, "Filter", "Filter"},
        {0x40718, "Filter", "Filter"},
        {0x41300, "Conv.", "Convolution"},
        {0x40500, "Sr.Pan.", "Surround Panner"},
        {0x41400, "Gainer", "Gainer"},
        {0x40C00, nullptr, nullptr},
        {0x40D00, nullptr, nullptr},
        {0x41500, nullptr, nullptr},
        {0x10300, "Step", "Step Modulator"},
        {0x10105, "LFO", "LFO"},
        {0x10400, "Env Flw.", "Envelope Follower"},
        {0x10600, nullptr, nullptr},
        {0x20100, "Ext.", "External"},
        {0x20107, "Ext.", "External"},
        {0x20200, nullptr, nullptr},
        {0x30000, nullptr, nullptr},
        {0x30501, nullptr, nullptr},
        {NO_MODULE, nullptr, nullptr},
        {0, nullptr, nullptr},
    };
    for (const NameCase& c : cases)
    {
        EXPECT_EQ(Or(GetModuleDisplayName(c.id, true)), Or(c.shortName)) << std::hex << c.id;
        EXPECT_EQ(Or(GetModuleDisplayName(c.id, false)), Or(c.longName)) << std::hex << c.id;
    }
}

TEST(ModuleNames, SubtypeNames)
{
    // Here the low byte counts, but within its family and type: subtype 5 is "multi" in 0x10105
    // and has no name in 0x40705 or 0x20105.
    const NameCase cases[] = {
        {0x40710, "brindler", "brindler"},
        {0x40708, "LP 4", "4-pole LP"},
        {0x40713, "3x2", "3x2 versatile"},
        {0x40705, nullptr, nullptr},
        {0x40712, nullptr, nullptr},
        {0x40200, nullptr, nullptr},
        {0x10100, "sine", "sine"},
        {0x10101, "rect.", "rectangle"},
        {0x10105, "multi", "multi"},
        {0x10106, nullptr, nullptr},
        {0x10201, "flex.", "flexible"},
        {0x10203, nullptr, nullptr},
        {0x10300, nullptr, nullptr},
        {0x20104, "CC", "midi CC"},
        {0x20109, "r.count.", "rls. trig. counter"},
        {0x20105, nullptr, nullptr},
        {0x20204, nullptr, nullptr},
    };
    for (const NameCase& c : cases)
    {
        EXPECT_EQ(Or(GetModuleSubtypeName(c.id, true)), Or(c.shortName)) << std::hex << c.id;
        EXPECT_EQ(Or(GetModuleSubtypeName(c.id, false)), Or(c.longName)) << std::hex << c.id;
    }
}

TEST(ModuleNames, CodesOfEffectsAndFilterModels)
{
    struct Case
    {
        ModuleIdentity id;
        const char* code;
    };
    // For filters the code belongs to the model, so 0x40713 gives "32" while the bare type 0x40700
    // gives null. The modulator rows expect null.
    const Case cases[] = {
        {0x40300, "lim"},   {0x40200, "cp"},    {0x41400, "gn"},    {0x40713, "32"},
        {0x4070E, "vA"},    {0x40718, "e3"},    {0x40714, nullptr}, {0x40700, nullptr},
        {0x40C00, nullptr}, {0x10100, nullptr}, {0x20104, nullptr}, {NO_MODULE, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Or(GetModuleCode(c.id)), Or(c.code)) << std::hex << c.id;
}

TEST(ModuleNames, IdentityBytes)
{
    // One byte each for family, type and subtype, from high to low: 4, 7 and 19 (0x13) make
    // 0x40713.
    const ModuleIdentity id = MakeModuleIdentity(ModuleFamily::EFFECT, 7, 19);
    EXPECT_EQ(id, 0x40713);
    EXPECT_EQ(ModuleFamilyOf(id), 4);
    EXPECT_EQ(ModuleTypeOf(id), 7);
    EXPECT_EQ(ModuleSubtypeOf(id), 19);
    EXPECT_EQ(ModuleFamilyOf(NO_MODULE), 0xFF) << "no module matches no family";
    // 0x1FF needs nine bits; 0xFF remains as the subtype and the type byte still reads 1.
    EXPECT_EQ(MakeModuleIdentity(ModuleFamily::EXTERNAL_MODULATOR, 1, 0x1FF), 0x201FF)
        << "parts keep to their byte";
}
