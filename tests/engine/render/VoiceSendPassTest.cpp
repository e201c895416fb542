// The gain pass of a mono voice that also feeds its sends and may leave the
// pair unwritten: on every path (plain, four-wide, eight-wide) it gives the
// bits of the two passes it replaces, the gain pass writing the pair (and
// mixing the outputs), then the send pass reading the pair, for any number
// of sends, modulated per frame, by a resting factor or not at all, fixed
// or moving pan, lengths that leave tails at both widths and starts off the
// 16-byte grid. A resting factor gives the bits of a modulation buffer that
// holds it throughout. Gains given as a modulator's mapped signal give the
// bits of the buffer the modulator's multiply body writes from it.

#include "engine/base/MixKernels.h"
#include "engine/base/SendMixKernels.h"
#include "engine/base/VectorPath.h"
#include "engine/dsp/ModulatorKernelsScalar.h"
#include "engine/render/VoiceGainKernels.h"
#include "tests/engine/base/KernelTestBuffers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

// One row of the table at the end of this test. The two masks must not share a bit: a factored
// send has its modulation buffer overwritten by the factor and its modulation pointer dropped, so
// a shared bit would quietly lose the per-frame case. The last two fields have defaults, so rows
// that need neither can leave them out.
struct SendPassCase
{
    const char* name;
    bool moving;     // per-frame pan
    bool modulated;  // volume modulation
    bool out;        // mixes the outputs
    bool pair;       // writes the pair
    int sendCount;   // sends fed from both sides
    // Read from the lowest bit: 0b101 with three sends modulates sends 0 and 2 and leaves send 1
    // at its fixed level.
    unsigned sendModulated; // bit s: send s has per-frame modulation
    unsigned sendFactored = 0; // bit s: send s (without per-frame modulation) takes a resting factor
    bool outputsAtOne = false; // both outputs at level 1 (else 0.5 and 2)
};

// Borrows a kernel table with static lifetime, so paths can be copied and dropped freely.
struct Path
{
    const char* name;
    const VoiceGainKernels* table;
};

// The eight-wide path joins only when its table is filled and the processor can run it. The first
// check avoids a call through a null entry, the second an illegal instruction. The other two paths
// are run unconditionally.
std::vector<Path> Paths()
{
    std::vector<Path> paths{{"plain", &voiceGainPlainKernels}, {"sse2", &voiceGainSse2Kernels}};
    if (voiceGainAvxKernels.monoToPair != nullptr && CpuOffersAvx())
        paths.push_back({"avx", &voiceGainAvxKernels});
    return paths;
}

// Carries no state of its own; it gives the parameterised suite its name and row type.
class VoiceSendPass : public testing::TestWithParam<SendPassCase>
{
};

TEST_P(VoiceSendPass, GivesTheBitsOfTheGainPassThenTheSendPass)
{
    const SendPassCase& c = GetParam();
    // Lengths 1 to 19 cover every remainder at both widths, with zero, one and two whole
    // eight-wide blocks before it (19 = 2 * 8 + 3). Then 63 leaves 7 over, 1021 leaves 5 at eight
    // wide and 1 at four wide, and 1024 leaves nothing.
    std::vector<int32_t> counts;
    for (int32_t n = 1; n <= 19; ++n)
        counts.push_back(n);
    counts.insert(counts.end(), {63, 1021, 1024});
    // Both zeros, a denormal, a huge value, infinity and not a number: the values where a
    // reordered, fused or skipped operation shows up in the bits.
    const float extremes[] = {0.0f, -0.0f, 1e-40f, -3e30f, INFINITY, NAN};
    // Pan offsets on and beyond the law's corners, and not a number.
    const float panExtremes[] = {0.15f, 1.15f, -0.85f, 0.65f, 40.0f, -INFINITY, NAN, 1e-9f};
    // The two fixed side gains differ, so swapped sides would show. With the centre at -0.15, the
    // first four pan offsets above aim at the positions 0, 1, -1 and 0.5.
    const float gain = 0.7f, leftGain = 0.35f, rightGain = 1.0f, centre = -0.15f;
    // Indexed by s % 5, so in the rows with eight sends, sends 5 to 7 use the first three levels
    // again. Send 3 has level zero.
    const float sendLevels[] = {0.63f, 0.3f, 1.7f, 0.0f, 0.25f};
    // Send s's resting factor; the third is the neutral 1, the fourth -0.
    const float sendFactors[] = {0.37f, 2.5f, 1.0f, -0.0f, 0.8125f};
    // Each path runs 22 lengths at 4 start offsets, 88 combinations for each row. The buffers
    // below add different amounts to the offset, so in no combination do they all start at the
    // same place relative to the grid.
    for (const Path& path : Paths())
        for (int32_t count : counts)
            for (int32_t offset = 0; offset < 4; ++offset)
            {
                // The checks below do not stop the loops when they fail, so the trace is what
                // tells which combination a failure belongs to.
                SCOPED_TRACE(testing::Message() << path.name << ", count " << count << ", offset " << offset);
                OffsetBuffer x(count, offset, 31, -1.5f, 1.5f);
                OffsetBuffer gains(count, (offset + 1) % 4, 32, 0.0f, 1.0f);
                OffsetBuffer pan(count, (offset + 3) % 4, 33, -2.5f, 2.5f);
                OffsetBuffer outLeft(count, (offset + 2) % 4, 34), outRight(count, (offset + 1) % 4, 35);
                // Fills frames 3 to 8, so the special values lie on both sides of frame 4 and of
                // frame 8, where blocks counted from the first frame would meet.
                if (count > 10)
                    for (int32_t k = 0; k < 6; ++k)
                        x[3 + k] = extremes[k];
                // Fills frames 1 to 8, overlapping the special samples: frame 6 pairs -3e30 with a
                // pan of minus infinity, and frame 7 pairs infinity with a pan that is not a
                // number.
                if (count > 9)
                    for (int32_t k = 0; k < 8; ++k)
                        pan[1 + k] = panExtremes[k];
                // Each send has one modulation buffer, created even when unused so that index s
                // stays valid, and two inputs in a flat list: left at 2 * s, right at 2 * s + 1.
                std::vector<OffsetBuffer> modulations, sends;
                // Sends without a resting factor keep the neutral 1, since one array serves all
                // sends of a row that mixes the forms.
                std::vector<float> factors(static_cast<size_t>(c.sendCount), 1.0f);
                for (int s = 0; s < c.sendCount; ++s)
                {
                    modulations.emplace_back(count, (offset + s) % 4, 40 + s, 0.0f, 1.0f);
                    // The shift binds before the mask: for 0b10, send 1 gives 0b10 >> 1 & 1 = 1.
                    // The buffer then holds the factor in every frame, which lets the two-pass
                    // reference treat it as ordinary modulation.
                    if ((c.sendFactored >> s & 1u) != 0)
                    {
                        factors[static_cast<size_t>(s)] = sendFactors[s % 5];
                        for (int32_t i = 0; i < count; ++i)
                            modulations.back()[i] = factors[static_cast<size_t>(s)];
                    }
                    sends.emplace_back(count, (offset + 2 * s) % 4, 50 + 2 * s);
                    sends.emplace_back(count, (offset + 2 * s + 3) % 4, 51 + 2 * s);
                }
                // The right input of send 0 starts with a negative zero in frame 2. Adding a
                // positive zero turns it positive, adding a negative zero keeps it, so a path that
                // skips a zero contribution would differ in the sign bit. It must be set before
                // the expected inputs are copied.
                if (count > 2 && c.sendCount > 0)
                    sends[1][2] = -0.0f;

                // Today's two passes: the pair and the outputs, then the sends
                // from the pair, one send at a time.
                OffsetBuffer expectLeft(x), expectRight(count, offset, 36);
                // The outputs and send inputs are mixed into, not overwritten, so the reference
                // has to start from copies with the same contents.
                OffsetBuffer expectOutLeft(outLeft), expectOutRight(outRight);
                std::vector<OffsetBuffer> expectSends = sends;
                // Unequal levels expose swapped outputs; level 1 on both sides lets a kernel take
                // a form without the multiplication, which must still give the same bits.
                const float leftLevel = c.outputsAtOne ? 1.0f : 0.5f;
                const float rightLevel = c.outputsAtOne ? 1.0f : 2.0f;
                const VoiceDryMix twoPassOut{expectOutLeft.data(), expectOutRight.data(), leftLevel,
                                             rightLevel};
                const float* modulation = c.modulated ? gains.data() : nullptr;
                // The reference uses the plain tables whatever the path under test. The plain path
                // is thus checked for merging the passes, the wider ones for merging and for their
                // width together.
                const VoiceGainKernels& plain = voiceGainPlainKernels;
                // The reference writes the pair even in rows where the single pass does not,
                // because the send pass reads its input from it.
                if (c.moving)
                    plain.monoToPairPanned(expectLeft.data(), modulation, gain, pan.data(), centre, expectLeft.data(),
                                           expectRight.data(), c.out ? &twoPassOut : nullptr, count);
                else
                    plain.monoToPair(expectLeft.data(), modulation, gain, leftGain, rightGain, expectLeft.data(),
                                     expectRight.data(), c.out ? &twoPassOut : nullptr, count);
                const float* sides[2] = {expectLeft.data(), expectRight.data()};
                std::vector<SendFeed> twoPassFeeds(static_cast<size_t>(c.sendCount));
                for (int s = 0; s < c.sendCount; ++s)
                {
                    SendFeed& feed = twoPassFeeds[static_cast<size_t>(s)];
                    feed.destinations[0] = expectSends[2 * s].data();
                    feed.destinations[1] = expectSends[2 * s + 1].data();
                    feed.gain = sendLevels[s % 5];
                    // Per-frame and factored sends both read a buffer here; a send in neither mask
                    // gets null and only its level.
                    feed.modulation =
                        ((c.sendModulated | c.sendFactored) >> s & 1u) != 0 ? modulations[s].data() : nullptr;
                    sendMixPlainKernels.mixIntoSends(sides, 2, &feed, 1, false, count);
                }

                // The one pass, in place, writing the pair or not.
                OffsetBuffer inPlace(x);
                OffsetBuffer other(count, offset, 36);
                // Taken before the kernel runs. With the pair off, the source and the right buffer
                // must come back exactly as they were.
                const OffsetBuffer untouchedLeft(inPlace), untouchedRight(other);
                // The copy carries over levels and modulation. The destinations must then be
                // redirected, or the single pass would mix into the expected buffers; factored
                // sends also lose their buffer so that only the factor can act.
                std::vector<SendFeed> feeds = twoPassFeeds;
                for (int s = 0; s < c.sendCount; ++s)
                {
                    feeds[static_cast<size_t>(s)].destinations[0] = sends[2 * s].data();
                    feeds[static_cast<size_t>(s)].destinations[1] = sends[2 * s + 1].data();
                    if ((c.sendFactored >> s & 1u) != 0)
                        feeds[static_cast<size_t>(s)].modulation = nullptr;
                }
                // Null outputs with sends attached ask the kernel to feed the sends without mixing
                // the outputs.
                VoiceDryMix mix{c.out ? outLeft.data() : nullptr, c.out ? outRight.data() : nullptr,
                                leftLevel, rightLevel};
                mix.sends = feeds.data();
                mix.sendCount = c.sendCount;
                // Rows without factored sends pass no array at all, so the kernel must also accept
                // null here.
                mix.sendFactors = c.sendFactored != 0 ? factors.data() : nullptr;
                const bool anyMix = c.out || c.sendCount > 0;
                // Null destinations mean that the pair stays unwritten. Otherwise the left side is
                // the source buffer itself, overwritten while it is being read.
                float* const left = c.pair ? inPlace.data() : nullptr;
                float* const right = c.pair ? other.data() : nullptr;
                if (c.moving)
                    path.table->monoToPairPanned(inPlace.data(), modulation, gain, pan.data(), centre, left, right,
                                                 anyMix ? &mix : nullptr, count);
                else
                    path.table->monoToPair(inPlace.data(), modulation, gain, leftGain, rightGain, left, right,
                                           anyMix ? &mix : nullptr, count);

                // Bits are compared rather than values, because not a number never equals itself
                // and the two zeros compare equal.
                EXPECT_TRUE(inPlace.SameBits(c.pair ? expectLeft : untouchedLeft));
                EXPECT_TRUE(other.SameBits(c.pair ? expectRight : untouchedRight));
                EXPECT_TRUE(outLeft.SameBits(expectOutLeft));
                EXPECT_TRUE(outRight.SameBits(expectOutRight));
                for (size_t b = 0; b < sends.size(); ++b)
                    EXPECT_TRUE(sends[b].SameBits(expectSends[b])) << "send input " << b;
            }
}

// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores. In eight_sends_every_form the masks complement each other: sends 0, 4, 5 and 7
// are modulated per frame, and sends 1, 2, 3 and 6 take factors.
INSTANTIATE_TEST_SUITE_P(
    Passes, VoiceSendPass,
    testing::Values(
        SendPassCase{"one_modulated_send_no_pair", false, true, true, false, 1, 0b1},
        SendPassCase{"two_sends_one_modulated_no_pair", false, false, true, false, 2, 0b10},
        SendPassCase{"two_modulated_sends_pair", false, true, true, true, 2, 0b11},
        SendPassCase{"three_sends_no_outputs", false, true, false, true, 3, 0b101},
        SendPassCase{"eight_sends_moving_pan", true, true, true, false, 8, 0b10110101},
        SendPassCase{"one_send_moving_pan", true, false, true, false, 1, 0b1},
        SendPassCase{"two_sends_moving_pan_pair", true, true, false, true, 2, 0b01},
        SendPassCase{"no_sends_no_pair", false, true, true, false, 0, 0},
        SendPassCase{"no_sends_moving_pan_no_pair", true, false, true, false, 0, 0},
        SendPassCase{"one_factored_send_no_pair", false, true, true, false, 1, 0, 0b1},
        SendPassCase{"two_factored_sends_no_pair", false, false, true, false, 2, 0, 0b11},
        SendPassCase{"two_factored_sends_moving_pan_pair", true, true, true, true, 2, 0, 0b11},
        SendPassCase{"modulated_and_factored_sends", false, true, true, false, 2, 0b01, 0b10},
        SendPassCase{"factored_and_neutral_sends", true, false, true, false, 3, 0, 0b111},
        SendPassCase{"eight_sends_every_form", true, true, false, true, 8, 0b10110001, 0b01001110},
        SendPassCase{"outputs_at_one_no_sends", false, true, true, false, 0, 0, 0, true},
        SendPassCase{"outputs_at_one_two_sends", false, false, true, false, 2, 0, 0, true},
        SendPassCase{"outputs_at_one_two_factored_sends", false, true, true, false, 2, 0, 0b11, true},
        SendPassCase{"outputs_at_one_two_modulated_sends_moving_pan", true, true, true, false, 2, 0b11, 0,
                     true},
        SendPassCase{"outputs_at_one_one_factored_send_moving_pan", true, false, true, false, 1, 0, 0b1,
                     true},
        SendPassCase{"outputs_at_one_three_sends_every_form", false, true, true, false, 3, 0b001, 0b010,
                     true},
        SendPassCase{"outputs_at_one_with_the_pair", false, true, true, true, 2, 0, 0b11, true}),
    [](const testing::TestParamInfo<SendPassCase>& info) { return info.param.name; });

// A row here has no switch for the outputs or the volume modulation: both are always on, since the
// mapped gain is the subject. Sends are either plain or factored.
struct MappedCase
{
    const char* name;
    float scale;
    float offset;
    bool moving;
    int sendCount;
    unsigned sendFactored;
    bool outputsAtOne;
    bool pair;
};

class VoiceMappedGains : public testing::TestWithParam<MappedCase>
{
};

TEST_P(VoiceMappedGains, GiveTheBitsOfTheMappedBuffer)
{
    const MappedCase& c = GetParam();
    std::vector<int32_t> counts;
    for (int32_t n = 1; n <= 19; ++n)
        counts.push_back(n);
    counts.insert(counts.end(), {63, 1021, 1024});
    // Signal values whose mapped forms are signed zeros, tiny, huge, not a
    // number.
    const float extremes[] = {0.0f, -0.0f, 1e-40f, -3e30f, INFINITY, NAN, -1.0f, 1.0f};
    const float sendLevels[] = {0.63f, 0.3f, 1.7f};
    const float sendFactors[] = {0.37f, 2.5f, 1.0f};
    for (const Path& path : Paths())
        for (int32_t count : counts)
            for (int32_t offset = 0; offset < 4; ++offset)
            {
                SCOPED_TRACE(testing::Message() << path.name << ", count " << count << ", offset " << offset);
                OffsetBuffer x(count, offset, 61, -1.5f, 1.5f);
                OffsetBuffer signal(count, (offset + 1) % 4, 62, -0.2f, 1.0f);
                OffsetBuffer pan(count, (offset + 3) % 4, 63, -2.5f, 2.5f);
                if (count > 10)
                    for (int32_t k = 0; k < 8; ++k)
                        signal[2 + k] = extremes[k];
                // The buffer the modulator's apply routine writes.
                OffsetBuffer gains(count, (offset + 2) % 4, 64);
                // Computed once with the scalar body, outside the runs: the reference reads these
                // finished gains, while the path under test gets the raw signal with its scale and
                // offset.
                modscalar::Multiply(gains.data(), signal.data(), c.scale, c.offset, 0, count, true);

                const float leftLevel = c.outputsAtOne ? 1.0f : 0.5f;
                const float rightLevel = c.outputsAtOne ? 1.0f : 2.0f;
                // Owns every buffer a pass may write, so the two runs share only inputs that they
                // read.
                struct Run
                {
                    OffsetBuffer left, right, outLeft, outRight;
                    std::vector<OffsetBuffer> sends;
                };
                // Both runs build their buffers from the same arguments and so start alike; only
                // the table and the form of the gains can make the results differ. The curve
                // parameter takes a plain gain buffer as well as a mapped signal.
                const auto run = [&](const VoiceGainKernels& table, VoiceGainCurve curve)
                {
                    Run r{OffsetBuffer(x),
                          OffsetBuffer(count, offset, 65),
                          OffsetBuffer(count, (offset + 2) % 4, 66),
                          OffsetBuffer(count, (offset + 1) % 4, 67),
                          {}};
                    std::vector<SendFeed> feeds(static_cast<size_t>(c.sendCount));
                    std::vector<float> factors(static_cast<size_t>(c.sendCount), 1.0f);
                    for (int s = 0; s < c.sendCount; ++s)
                    {
                        r.sends.emplace_back(count, (offset + 2 * s) % 4, 70 + 2 * s);
                        r.sends.emplace_back(count, (offset + 2 * s + 3) % 4, 71 + 2 * s);
                        if ((c.sendFactored >> s & 1u) != 0)
                            factors[static_cast<size_t>(s)] = sendFactors[s % 3];
                    }
                    // A second loop, because the first one still grows the list, and growth may
                    // move the buffers. Pointers are taken only once the list is complete.
                    for (int s = 0; s < c.sendCount; ++s)
                    {
                        SendFeed& feed = feeds[static_cast<size_t>(s)];
                        feed.destinations[0] = r.sends[2 * s].data();
                        feed.destinations[1] = r.sends[2 * s + 1].data();
                        feed.gain = sendLevels[s % 3];
                    }
                    VoiceDryMix mix{r.outLeft.data(), r.outRight.data(), leftLevel, rightLevel};
                    mix.sends = feeds.data();
                    mix.sendCount = c.sendCount;
                    // Unlike the test above, this passes the factors even when none is set, so an
                    // array of ones must act like no factor.
                    mix.sendFactors = factors.data();
                    float* const left = c.pair ? r.left.data() : nullptr;
                    float* const right = c.pair ? r.right.data() : nullptr;
                    if (c.moving)
                        table.monoToPairPanned(r.left.data(), curve, 0.7f, pan.data(), -0.15f, left, right,
                                               &mix, count);
                    else
                        table.monoToPair(r.left.data(), curve, 0.7f, 0.35f, 1.0f, left, right, &mix, count);
                    return r;
                };
                // The reference is the plain table reading the finished buffer, so the plain path
                // is also tested here, for its own mapping of the signal.
                const Run expect = run(voiceGainPlainKernels, gains.data());
                const Run got = run(*path.table, VoiceGainCurve::Mapped(signal.data(), c.scale, c.offset));
                EXPECT_TRUE(got.left.SameBits(expect.left));
                EXPECT_TRUE(got.right.SameBits(expect.right));
                EXPECT_TRUE(got.outLeft.SameBits(expect.outLeft));
                EXPECT_TRUE(got.outRight.SameBits(expect.outRight));
                for (size_t b = 0; b < got.sends.size(); ++b)
                    EXPECT_TRUE(got.sends[b].SameBits(expect.sends[b])) << "send input " << b;
            }
}

// The zero_scale row matters because of the special signal frames: zero times infinity is not a
// number, so a path that shortened scale 0 to a constant gain would differ from a multiply body
// that does not.
INSTANTIATE_TEST_SUITE_P(
    Mappings, VoiceMappedGains,
    testing::Values(MappedCase{"identity_outputs_at_one_two_factored_sends", 1.0f, 0.0f, false, 2, 0b11, true,
                               false},
                    MappedCase{"identity_moving_pan_with_pair", 1.0f, 0.0f, true, 0, 0, false, true},
                    MappedCase{"shifted_one_send", 1.0f, 0.25f, false, 1, 0, true, false},
                    MappedCase{"part_amount_two_sends", 0.65f, 0.35f, false, 2, 0, true, false},
                    MappedCase{"bipolar_negative_three_sends", -0.45f, 0.55f, true, 3, 0b010, false, false},
                    MappedCase{"legacy_zero_offset_with_pair", 0.8f, 0.0f, false, 0, 0, false, true},
                    MappedCase{"zero_scale", 0.0f, 1.0f, false, 2, 0b01, true, false}),
    [](const testing::TestParamInfo<MappedCase>& info) { return info.param.name; });

} // namespace
