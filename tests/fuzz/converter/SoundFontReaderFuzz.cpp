// SoundFont files come from anywhere. Reads any bytes as a bank; a bank that
// reads is mapped preset by preset, and every zone must then point inside
// the bank's tables and sample data.
#include "extensions/converter/SoundFontMapping.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
void Require(bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sfconv::SoundFont font;
    std::string error;
    if (!sfconv::ReadSoundFont(data, size, font, error))
    {
        Require(!error.empty());
        return 0;
    }
    for (const sfconv::SampleHeader& s : font.samples)
        Require(s.start <= s.end && s.end <= font.data.size());
    for (size_t p = 0; p < font.presets.size() && p < 64; ++p)
    {
        const sfconv::MappedProgram program = sfconv::MapPreset(font, p);
        for (const sfconv::MappedZone& z : program.zones)
        {
            Require(z.sample >= 0 && static_cast<size_t>(z.sample) < font.samples.size());
            Require(z.group >= 0 && static_cast<size_t>(z.group) < program.groups.size());
            const sfconv::SampleHeader& s = font.samples[static_cast<size_t>(z.sample)];
            const int64_t length = static_cast<int64_t>(s.end) - s.start;
            Require(z.sampleStart >= 0 && z.sampleStart < length && z.sampleEnd <= 0);
            Require(z.loopStart >= 0 && static_cast<int64_t>(z.loopStart) + z.loopLength <= length);
            Require(z.lowKey <= z.highKey && z.lowVelocity <= z.highVelocity);
        }
    }
    return 0;
}
