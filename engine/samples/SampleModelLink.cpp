/*
 * Connects the object model to the sample class by filling a table of small functions and handing
 * it over in one call. Each entry reads or changes the Sample it is given.
 */
#include "engine/samples/SampleModelLink.h"

#include "engine/model/SampleLink.h"
#include "engine/samples/Sample.h"

void InstallSampleModelLink() noexcept
{
    // The functions capture nothing and dereference their argument untested, so callers must pass
    // a live sample.
    SampleLink link;
    link.frameCount = [](const Sample* sample) noexcept { return sample->frameCount; };
    link.channelCount = [](const Sample* sample) noexcept { return sample->channelCount; };
    link.markUsed = [](Sample* sample) noexcept { sample->MarkUsed(); };
    link.isVolatile = [](const Sample* sample) noexcept { return sample->volatileMark != 0; };
    link.memoryBytes = [](const Sample* sample, bool purgedZero, bool streaming) noexcept {
        return sample->GetMemoryBytes(purgedZero, streaming);
    };
    link.isCounted = [](const Sample* sample) noexcept { return sample->counted != 0; };
    link.setCounted = [](Sample* sample, bool counted) noexcept { sample->counted = counted ? 1 : 0; };
    link.ensureSnapData = [](Sample* sample) { return sample->EnsureSnapData(); };
    InstallSampleLink(link);
}
