/*
 * Turns a layout id into placed speakers and a role id into its label. The constant arrays hold
 * the speakers of each layout, and one table ties every array to its id, name and count; a
 * compile-time check guards the ids and counts of that table. Loading a setup looks the layout up
 * and copies its records, so later edits to the setup never touch the table. The remaining
 * accessors limit counts and indexes taken from a setup, which may hold values that no layout gave
 * it.
 */
#include "engine/effects/SpeakerLayouts.h"

namespace
{

// Role label ids, named for the layout table below.
constexpr uint8_t LF = 1, L = 2, R = 3, C = 4, S = 5, LS = 6, RS = 7, CS = 8, L2 = 9, R2 = 10, L3 = 11,
                  R3 = 12, LC = 13, RC = 14, LH = 15, RH = 16, CC = 17, C2 = 18, C3 = 19;

// Role ids start at 1 and this array at 0, so a label sits at its id minus one: RH is 16 and its
// text is at index 15. The order must follow the role constants above; a new role needs its
// constant and its label added at the same place in both lists.
constexpr const char* SPEAKER_LABELS[] = {"LF", "L",  "R",  "C",  "S",  "LS", "RS", "CS", "L2", "R2",
                                          "L3", "R3", "LC", "RC", "LH", "RH", "CC", "C2", "C3"};

// Each layout lists its speakers in output-channel order: {x, y, role}.
// 0: "1.1"
constexpr Speaker LAYOUT_0[] = {{0.5f, 0.0f, C}, {0.0f, 0.0f, LF}};
// 1: "2.0"
constexpr Speaker LAYOUT_1[] = {{0.25f, 0.0f, L}, {0.75f, 0.0f, R}};
// 2: "2.0 wide"
constexpr Speaker LAYOUT_2[] = {{0.0f, 0.0f, L}, {1.0f, 0.0f, R}};
// 3: "2.1"
constexpr Speaker LAYOUT_3[] = {{0.25f, 0.0f, L}, {0.75f, 0.0f, R}, {0.0f, 0.0f, LF}};
// 4: "2.1 wide"
constexpr Speaker LAYOUT_4[] = {{0.0f, 0.0f, L}, {1.0f, 0.0f, R}, {0.0f, 0.0f, LF}};
// 5: "3.0 lrs"
constexpr Speaker LAYOUT_5[] = {{0.25f, 0.07f, L}, {0.75f, 0.07f, R}, {0.5f, 1.0f, S}};
// 6: "3.0 lcr"
constexpr Speaker LAYOUT_6[] = {{0.0f, 0.0f, L}, {1.0f, 0.0f, R}, {0.5f, 0.0f, C}};
// 7: "3.1 lrs"
constexpr Speaker LAYOUT_7[] = {{0.25f, 0.07f, L}, {0.75f, 0.07f, R}, {0.5f, 1.0f, S}, {0.0f, 0.0f, LF}};
// 8: "3.1 lcr"
constexpr Speaker LAYOUT_8[] = {{0.0f, 0.0f, L}, {1.0f, 0.0f, R}, {0.5f, 0.0f, C}, {0.0f, 0.0f, LF}};
// 9: "4.0 lrcs"
constexpr Speaker LAYOUT_9[] = {{0.25f, 0.07f, L}, {0.75f, 0.07f, R}, {0.5f, 0.0f, C}, {0.5f, 1.0f, S}};
// 10: "4.0 quad"
constexpr Speaker LAYOUT_10[] = {{0.0f, 0.0f, L}, {1.0f, 0.0f, R}, {0.0f, 1.0f, LS}, {1.0f, 1.0f, RS}};
// 11: "4.1 lrcs"
constexpr Speaker LAYOUT_11[] = {
    {0.25f, 0.07f, L}, {0.75f, 0.07f, R}, {0.5f, 0.0f, C}, {0.5f, 1.0f, S}, {0.0f, 0.0f, LF}};
// 12: "4.1 quad"
constexpr Speaker LAYOUT_12[] = {
    {0.0f, 0.0f, L}, {1.0f, 0.0f, R}, {0.0f, 1.0f, LS}, {1.0f, 1.0f, RS}, {0.0f, 0.0f, LF}};
// 13: "5.0 cinema"
constexpr Speaker LAYOUT_13[] = {
    {0.0f, 0.0f, L}, {1.0f, 0.0f, R}, {0.0f, 1.0f, LS}, {1.0f, 1.0f, RS}, {0.5f, 0.0f, C}};
// 14: "5.0 music"
constexpr Speaker LAYOUT_14[] = {
    {0.25f, 0.07f, L}, {0.75f, 0.07f, R}, {0.03f, 0.68f, LS}, {0.97f, 0.68f, RS}, {0.5f, 0.0f, C}};
// 15: "5.0 penta"
constexpr Speaker LAYOUT_15[] = {
    {0.03f, 0.35f, L}, {0.97f, 0.35f, R}, {0.2f, 0.9f, LS}, {0.8f, 0.9f, RS}, {0.5f, 0.0f, C}};
// 16: "5.1 cinema"
constexpr Speaker LAYOUT_16[] = {{0.0f, 0.0f, L},  {1.0f, 0.0f, R}, {0.0f, 1.0f, LS},
                                 {1.0f, 1.0f, RS}, {0.5f, 0.0f, C}, {0.0f, 0.0f, LF}};
// 17: "5.1 music"
constexpr Speaker LAYOUT_17[] = {{0.25f, 0.07f, L},  {0.75f, 0.07f, R}, {0.03f, 0.68f, LS},
                                 {0.97f, 0.68f, RS}, {0.5f, 0.0f, C},   {0.0f, 0.0f, LF}};
// 18: "5.1 penta"
constexpr Speaker LAYOUT_18[] = {{0.03f, 0.35f, L}, {0.97f, 0.35f, R}, {0.2f, 0.9f, LS},
                                 {0.8f, 0.9f, RS},  {0.5f, 0.0f, C},   {0.0f, 0.0f, LF}};
// 19: "6.0 cinema ex"
constexpr Speaker LAYOUT_19[] = {{0.0f, 0.0f, L},  {1.0f, 0.0f, R}, {0.0f, 1.0f, LS},
                                 {1.0f, 1.0f, RS}, {0.5f, 0.0f, C}, {0.5f, 1.0f, CS}};
// 20: "6.0 music ex"
constexpr Speaker LAYOUT_20[] = {{0.25f, 0.07f, L},  {0.75f, 0.07f, R}, {0.03f, 0.68f, LS},
                                 {0.97f, 0.68f, RS}, {0.5f, 0.0f, C},   {0.5f, 1.0f, CS}};
// 21: "6.0 hexa"
constexpr Speaker LAYOUT_21[] = {{0.07f, 0.25f, L},  {0.93f, 0.25f, R}, {0.07f, 0.75f, LS},
                                 {0.93f, 0.75f, RS}, {0.5f, 0.0f, C},   {0.5f, 1.0f, CS}};
// 22: "6.1 cinema ex"
constexpr Speaker LAYOUT_22[] = {{0.0f, 0.0f, L}, {1.0f, 0.0f, R},  {0.0f, 1.0f, LS}, {1.0f, 1.0f, RS},
                                 {0.5f, 0.0f, C}, {0.5f, 1.0f, CS}, {0.0f, 0.0f, LF}};
// 23: "6.1 music ex"
constexpr Speaker LAYOUT_23[] = {{0.25f, 0.07f, L}, {0.75f, 0.07f, R}, {0.03f, 0.68f, LS}, {0.97f, 0.68f, RS},
                                 {0.5f, 0.0f, C},   {0.5f, 1.0f, CS},  {0.0f, 0.0f, LF}};
// 24: "6.1 hexa"
constexpr Speaker LAYOUT_24[] = {{0.07f, 0.25f, L}, {0.93f, 0.25f, R}, {0.07f, 0.75f, LS}, {0.93f, 0.75f, RS},
                                 {0.5f, 0.0f, C},   {0.5f, 1.0f, CS},  {0.0f, 0.0f, LF}};
// 25: "7.0 cinema"
constexpr Speaker LAYOUT_25[] = {{0.0f, 0.0f, L},   {1.0f, 0.0f, R},   {0.0f, 1.0f, LS}, {1.0f, 1.0f, RS},
                                 {0.25f, 0.0f, LC}, {0.75f, 0.0f, RC}, {0.5f, 0.0f, C}};
// 26: "7.0 music"
constexpr Speaker LAYOUT_26[] = {{0.25f, 0.07f, L},  {0.75f, 0.07f, R},  {0.03f, 0.68f, LS},
                                 {0.97f, 0.68f, RS}, {0.05f, 0.33f, L2}, {0.95f, 0.33f, R2},
                                 {0.5f, 0.0f, C}};
// 27: "7.0 hepta"
constexpr Speaker LAYOUT_27[] = {{0.12f, 0.19f, L},  {0.88f, 0.19f, R},  {0.28f, 0.95f, LS},
                                 {0.72f, 0.95f, RS}, {0.02f, 0.62f, L2}, {0.98f, 0.62f, R2},
                                 {0.5f, 0.0f, C}};
// 28: "7.1 cinema"
constexpr Speaker LAYOUT_28[] = {{0.0f, 0.0f, L},   {1.0f, 0.0f, R},   {0.0f, 1.0f, LS}, {1.0f, 1.0f, RS},
                                 {0.25f, 0.0f, LC}, {0.75f, 0.0f, RC}, {0.5f, 0.0f, C},  {0.0f, 0.0f, LF}};
// 29: "7.1 music"
constexpr Speaker LAYOUT_29[] = {{0.25f, 0.07f, L},  {0.75f, 0.07f, R},  {0.03f, 0.68f, LS},
                                 {0.97f, 0.68f, RS}, {0.05f, 0.33f, L2}, {0.95f, 0.33f, R2},
                                 {0.5f, 0.0f, C},    {0.0f, 0.0f, LF}};
// 30: "7.1 hepta"
constexpr Speaker LAYOUT_30[] = {{0.12f, 0.19f, L},  {0.88f, 0.19f, R},  {0.28f, 0.95f, LS},
                                 {0.72f, 0.95f, RS}, {0.02f, 0.62f, L2}, {0.98f, 0.62f, R2},
                                 {0.5f, 0.0f, C},    {0.0f, 0.0f, LF}};
// 31: "8.0 octa circ"
constexpr Speaker LAYOUT_31[] = {{0.15f, 0.15f, L}, {0.85f, 0.15f, R}, {0.15f, 0.85f, LS}, {0.85f, 0.85f, RS},
                                 {0.0f, 0.5f, L2},  {1.0f, 0.5f, R2},  {0.5f, 0.0f, C},    {0.5f, 1.0f, CS}};
// 32: "8.0 octa rect"
constexpr Speaker LAYOUT_32[] = {{0.25f, 0.0f, L},  {0.75f, 0.0f, R},  {0.25f, 1.0f, LS}, {0.75f, 1.0f, RS},
                                 {0.0f, 0.25f, L2}, {1.0f, 0.25f, R2}, {0.0f, 0.75f, L3}, {1.0f, 0.75f, R3}};
// 33: "8.1 octa circ"
constexpr Speaker LAYOUT_33[] = {{0.15f, 0.15f, L},  {0.85f, 0.15f, R}, {0.15f, 0.85f, LS},
                                 {0.85f, 0.85f, RS}, {0.0f, 0.5f, L2},  {1.0f, 0.5f, R2},
                                 {0.5f, 0.0f, C},    {0.5f, 1.0f, CS},  {0.0f, 0.0f, LF}};
// 34: "8.1 octa rect"
constexpr Speaker LAYOUT_34[] = {{0.25f, 0.0f, L},  {0.75f, 0.0f, R},  {0.25f, 1.0f, LS},
                                 {0.75f, 1.0f, RS}, {0.0f, 0.25f, L2}, {1.0f, 0.25f, R2},
                                 {0.0f, 0.75f, L3}, {1.0f, 0.75f, R3}, {0.0f, 0.0f, LF}};
// 35: "10.2 surround th"
constexpr Speaker LAYOUT_35[] = {{0.25f, 0.07f, L},  {0.75f, 0.07f, R},  {0.03f, 0.75f, LS},
                                 {0.97f, 0.75f, RS}, {0.07f, 0.25f, L2}, {0.93f, 0.25f, R2},
                                 {0.5f, 0.0f, C},    {0.5f, 1.0f, CS},   {0.15f, 0.15f, LH},
                                 {0.85f, 0.15f, RH}, {0.0f, 0.0f, LF},   {0.0f, 0.0f, LF}};
// 36: "12.0 cinema ex"
constexpr Speaker LAYOUT_36[] = {{0.0f, 0.0f, L},   {1.0f, 0.0f, R},   {0.0f, 1.0f, LS},  {1.0f, 1.0f, RS},
                                 {0.25f, 0.0f, LC}, {0.75f, 0.0f, RC}, {0.5f, 0.0f, C},   {0.5f, 1.0f, CS},
                                 {0.0f, 0.5f, L2},  {1.0f, 0.5f, R2},  {0.25f, 1.0f, L3}, {0.75f, 1.0f, R3}};
// 37: "12.1 cinema ex"
constexpr Speaker LAYOUT_37[] = {{0.0f, 0.0f, L},   {1.0f, 0.0f, R},   {0.0f, 1.0f, LS},  {1.0f, 1.0f, RS},
                                 {0.25f, 0.0f, LC}, {0.75f, 0.0f, RC}, {0.5f, 0.0f, C},   {0.5f, 1.0f, CS},
                                 {0.0f, 0.5f, L2},  {1.0f, 0.5f, R2},  {0.25f, 1.0f, L3}, {0.75f, 1.0f, R3},
                                 {0.0f, 0.0f, LF}};
// 38: "13.0 cinema plus"
constexpr Speaker LAYOUT_38[] = {{0.0f, 0.1f, L},   {1.0f, 0.1f, R},   {0.0f, 0.9f, LS},  {1.0f, 0.9f, RS},
                                 {0.25f, 0.0f, LC}, {0.75f, 0.0f, RC}, {0.5f, 0.0f, C},   {0.5f, 1.0f, CS},
                                 {0.0f, 0.33f, LH}, {1.0f, 0.33f, RH}, {0.0f, 0.67f, L3}, {1.0f, 0.67f, R3},
                                 {0.5f, 0.5f, CC}};
// 39: "13.1 cinema plus"
constexpr Speaker LAYOUT_39[] = {{0.0f, 0.1f, L},   {1.0f, 0.1f, R},   {0.0f, 0.9f, LS},  {1.0f, 0.9f, RS},
                                 {0.25f, 0.0f, LC}, {0.75f, 0.0f, RC}, {0.5f, 0.0f, C},   {0.5f, 1.0f, CS},
                                 {0.0f, 0.33f, LH}, {1.0f, 0.33f, RH}, {0.0f, 0.67f, L3}, {1.0f, 0.67f, R3},
                                 {0.5f, 0.5f, CC},  {0.0f, 0.0f, LF}};
// 40: "16.0 cinema surround"
constexpr Speaker LAYOUT_40[] = {{0.0f, 0.0f, L},   {1.0f, 0.0f, R},   {0.0f, 1.0f, LS},  {1.0f, 1.0f, RS},
                                 {0.0f, 0.5f, LC},  {1.0f, 0.5f, RC},  {0.5f, 0.0f, C},   {0.5f, 1.0f, CS},
                                 {0.25f, 0.0f, LH}, {0.75f, 0.0f, RH}, {0.25f, 1.0f, L3}, {0.75f, 1.0f, R3},
                                 {0.0f, 0.25f, L2}, {1.0f, 0.25f, R2}, {0.0f, 0.75f, C2}, {1.0f, 0.75f, C3}};
// 41: "16.0 theater surround"
constexpr Speaker LAYOUT_41[] = {
    {0.0f, 0.0f, L},    {1.0f, 0.0f, R},    {0.0f, 1.0f, LS},   {1.0f, 1.0f, RS},
    {0.0f, 0.5f, LC},   {1.0f, 0.5f, RC},   {0.5f, 0.0f, C},    {0.5f, 1.0f, CS},
    {0.25f, 0.25f, LH}, {0.75f, 0.25f, RH}, {0.25f, 0.75f, L3}, {0.75f, 0.75f, R3},
    {0.25f, 0.5f, L2},  {0.75f, 0.5f, R2},  {0.5f, 0.25f, C2},  {0.5f, 0.75f, C3}};

// The row position must equal the id. The last number is the length of the speaker array, written
// by hand because the pointer carries no length: "10.2 surround th" has ten placed speakers and
// two LF records, so it says 12. When a row or an array changes, both must be kept in step, since
// LoadLayout copies exactly that many records. LF records come last in the layouts that have them,
// which puts the low-frequency outputs after the others. A row short of SPEAKER_LAYOUT_COUNT would
// be filled with zeros, and its id 0 would fail the check below.
constexpr SpeakerLayout LAYOUTS[SPEAKER_LAYOUT_COUNT] = {
    {0, LAYOUT_0, "1.1", 2},
    {1, LAYOUT_1, "2.0", 2},
    {2, LAYOUT_2, "2.0 wide", 2},
    {3, LAYOUT_3, "2.1", 3},
    {4, LAYOUT_4, "2.1 wide", 3},
    {5, LAYOUT_5, "3.0 lrs", 3},
    {6, LAYOUT_6, "3.0 lcr", 3},
    {7, LAYOUT_7, "3.1 lrs", 4},
    {8, LAYOUT_8, "3.1 lcr", 4},
    {9, LAYOUT_9, "4.0 lrcs", 4},
    {10, LAYOUT_10, "4.0 quad", 4},
    {11, LAYOUT_11, "4.1 lrcs", 5},
    {12, LAYOUT_12, "4.1 quad", 5},
    {13, LAYOUT_13, "5.0 cinema", 5},
    {14, LAYOUT_14, "5.0 music", 5},
    {15, LAYOUT_15, "5.0 penta", 5},
    {16, LAYOUT_16, "5.1 cinema", 6},
    {17, LAYOUT_17, "5.1 music", 6},
    {18, LAYOUT_18, "5.1 penta", 6},
    {19, LAYOUT_19, "6.0 cinema ex", 6},
    {20, LAYOUT_20, "6.0 music ex", 6},
    {21, LAYOUT_21, "6.0 hexa", 6},
    {22, LAYOUT_22, "6.1 cinema ex", 7},
    {23, LAYOUT_23, "6.1 music ex", 7},
    {24, LAYOUT_24, "6.1 hexa", 7},
    {25, LAYOUT_25, "7.0 cinema", 7},
    {26, LAYOUT_26, "7.0 music", 7},
    {27, LAYOUT_27, "7.0 hepta", 7},
    {28, LAYOUT_28, "7.1 cinema", 8},
    {29, LAYOUT_29, "7.1 music", 8},
    {30, LAYOUT_30, "7.1 hepta", 8},
    {31, LAYOUT_31, "8.0 octa circ", 8},
    {32, LAYOUT_32, "8.0 octa rect", 8},
    {33, LAYOUT_33, "8.1 octa circ", 9},
    {34, LAYOUT_34, "8.1 octa rect", 9},
    {35, LAYOUT_35, "10.2 surround th", 12},
    {36, LAYOUT_36, "12.0 cinema ex", 12},
    {37, LAYOUT_37, "12.1 cinema ex", 13},
    {38, LAYOUT_38, "13.0 cinema plus", 13},
    {39, LAYOUT_39, "13.1 cinema plus", 14},
    {40, LAYOUT_40, "16.0 cinema surround", 16},
    {41, LAYOUT_41, "16.0 theater surround", 16},
};

// Runs while compiling, so it costs nothing at run time. It looks at ids and count ranges only;
// whether a count matches the length of its array is up to whoever edits the table.
constexpr bool LayoutsAreConsistent()
{
    for (int32_t i = 0; i < SPEAKER_LAYOUT_COUNT; ++i)
    {
        // The id test catches swapped, repeated or left-out rows. The upper limit on count matters
        // to LoadLayout, which copies that many records into an array of CAPACITY places without
        // testing again; 16, as in the two largest layouts, is the most that fits.
        if (LAYOUTS[i].id != i || LAYOUTS[i].count < 1 || LAYOUTS[i].count > SpeakerSetup::CAPACITY)
            return false;
    }
    return true;
}
// A bad row stops the build here. The message spells out its ranges as text, so it needs editing
// by hand when the number of layouts or the capacity changes.
static_assert(LayoutsAreConsistent(), "layout ids run 0..41 in order with 1..16 speakers");

} // namespace

// Searches by the stored id instead of indexing with the argument, so a negative or too large id
// simply matches nothing and needs no range test. The pointer leads into constant data that lives
// as long as the program: callers may keep it but must not free it.
const SpeakerLayout* GetSpeakerLayout(int32_t layoutId) noexcept
{
    // Taken by reference, because the address of the row is returned and must point into the
    // table, not at a copy local to the loop.
    for (const SpeakerLayout& layout : LAYOUTS)
    {
        if (layout.id == layoutId)
            return &layout;
    }
    // Callers have to test for this before reading the layout, as LoadLayout does.
    return nullptr;
}

// Accepts a full int32_t rather than the uint8_t that a Speaker stores, so out-of-range numbers
// arrive unwrapped and can be turned away. The result is a string literal and is never null, so it
// can be shown without a test.
const char* GetSpeakerLabel(int32_t role) noexcept
{
    // The upper limit is the number of labels, 19, worked out from the array so that it follows
    // when labels are added. The cast keeps the comparison signed. Role 0, which a
    // default-constructed Speaker has, is turned away by the first test.
    if (role < 1 || role > static_cast<int32_t>(sizeof(SPEAKER_LABELS) / sizeof(SPEAKER_LABELS[0])))
        return "?";
    return SPEAKER_LABELS[role - 1];
}

// Overwrites only the first places of the setup. Going from a layout of 16 speakers to "2.0"
// replaces records 0 and 1, sets the count to 2 and leaves records 2 to 15 as they were. The
// defaulted comparison of SpeakerSetup still includes those leftover records.
void SpeakerSetup::LoadLayout(int32_t layoutId) noexcept
{
    const SpeakerLayout* layout = GetSpeakerLayout(layoutId);
    // Leaves before anything is written, so an unknown id keeps both the old speakers and the old
    // count.
    if (layout == nullptr)
        return;
    // Needs no limit of its own, because the compile-time check holds every layout count to at
    // most CAPACITY.
    for (int32_t i = 0; i < layout->count; ++i)
        speakers[i] = layout->speakers[i];
    count = layout->count;
}

// Loops over the speakers should use this instead of the raw count, which is public and can hold
// any number. The stored count itself is not corrected.
int32_t SpeakerSetup::CountInUse() const noexcept
{
    if (count < 0)
        return 0;
    // A stored 20 gives 16, a stored 5 stays 5.
    return count > CAPACITY ? CAPACITY : count;
}

// Tests the index against the capacity, not against count, so a record beyond the speakers in use
// can be reached too, for example to fill it before count is raised. The pointer leads into this
// setup and is valid only while the setup exists.
Speaker* SpeakerSetup::At(int32_t index) noexcept
{
    return index >= 0 && index < CAPACITY ? &speakers[index] : nullptr;
}

// Same limits as the overload above, for reading a setup that must not change.
const Speaker* SpeakerSetup::At(int32_t index) const noexcept
{
    return index >= 0 && index < CAPACITY ? &speakers[index] : nullptr;
}
