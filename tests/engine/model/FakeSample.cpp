/*
 * Routes the model's sample queries to the fake's plain fields: the constructor fills a link table
 * and installs it, and the destructor resets it.
 */
#include "tests/engine/model/FakeSample.h"

FakeSampleLink::FakeSampleLink()
{
    SampleLink link;
    link.frameCount = [](const Sample* s) noexcept { return s->frames; };
    link.channelCount = [](const Sample* s) noexcept { return s->channels; };
    link.markUsed = [](Sample* s) noexcept { s->used = true; };
    link.isVolatile = [](const Sample* s) noexcept { return s->isVolatile; };
    link.memoryBytes = [](const Sample* s, bool, bool) noexcept { return s->bytes; };
    link.isCounted = [](const Sample* s) noexcept { return s->counted; };
    link.setCounted = [](Sample* s, bool on) noexcept { s->counted = on; };
    // Gives false for a sample with zero frames and does no other work.
    link.ensureSnapData = [](Sample* s) { return s->frames > 0; };
    InstallSampleLink(link);
}

FakeSampleLink::~FakeSampleLink()
{
    ResetSampleLink();
}
