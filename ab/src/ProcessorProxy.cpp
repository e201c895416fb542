/*
 * Forwards a processor's requests to the engine host it is linked to, and lays the host's packed
 * channel buffers out by channel number. Each forwarding call tests the link first, so a detached
 * processor can still make it. The two buffer tables are members that the next call of the same
 * kind overwrites, so a returned table describes only the latest call.
 */
#include "ab/src/ProcessorProxy.h"

#include "ab/src/EngineHost.h"

#include <algorithm>

bool ProcessorProxy::Open(void*)
{
    return true;
}

void ProcessorProxy::RewindEvents() noexcept
{
    if (host != nullptr)
        host->RewindMidiEvents();
}

// Buffers are used up only by channels that take one. With four outputs, output 1 off and buffers
// A, B, C, the table reads A, null, B, C. Entries past the output count are not rewritten.
float** ProcessorProxy::GetOutputBuffers(float** buffers, int32_t count) noexcept
{
    // The clamp keeps the loop inside the 32-entry table, whatever count the subclass reports.
    const int32_t outputs = std::clamp(GetNumOutputs(), 0, MAX_CHANNELS);
    int32_t next = 0;
    for (int32_t i = 0; i < outputs; ++i)
    {
        outputTable[i] = nullptr;
        if (host != nullptr && !host->IsChannelOff(true, i) && host->HasChannel(true, i) && next < count &&
            buffers != nullptr)
            outputTable[i] = buffers[next++];
    }
    return outputTable;
}

float** ProcessorProxy::GetInputBuffers(float** buffers, int32_t count) noexcept
{
    const int32_t inputs = std::clamp(GetNumInputs(), 0, MAX_CHANNELS);
    int32_t next = 0;
    for (int32_t i = 0; i < inputs; ++i)
    {
        inputTable[i] = nullptr;
        // A channel that is switched off does not advance next, so the following channel gets that
        // buffer.
        if (host != nullptr && !host->IsChannelOff(false, i) && next < count && buffers != nullptr)
            inputTable[i] = buffers[next++];
    }
    return inputTable;
}

void ProcessorProxy::SetCpuGuard(bool enabled, int32_t thresholdPercent) noexcept
{
    if (host != nullptr)
        host->SetCpuGuard(enabled, thresholdPercent);
}

void ProcessorProxy::UpdateLatency()
{
    if (host != nullptr)
        host->UpdateLatency();
}

void ProcessorProxy::SetConversionEnabled(bool on)
{
    if (host != nullptr)
        host->SetConversionEnabled(on);
}

void ProcessorProxy::SuspendProcessing(bool raise)
{
    if (host != nullptr)
        host->SuspendProcessing(raise);
}

void ProcessorProxy::SetClamp(bool on) noexcept
{
    if (host != nullptr)
        host->SetClamp(on);
}

bool ProcessorProxy::GetNextMidiEvent(int32_t offset, SeqMessage& message, int32_t& nextOffset) noexcept
{
    // Set before the link test, so that a caller without a host also reads "no further event".
    nextOffset = -1;
    if (host == nullptr)
        return false;
    return host->GetNextMidiEvent(offset, message, EngineHost::SOURCE_MIDI, nextOffset);
}

// Without a host the caller's record stays as it was, so fill it beforehand if it will be read.
void ProcessorProxy::GetTransportInfo(platform::vst::VstTimeInfo& info) noexcept
{
    if (host != nullptr)
        host->GetTransportInfo(info);
}

bool ProcessorProxy::IsChannelOff(bool output, int32_t index) noexcept
{
    return host != nullptr && host->IsChannelOff(output, index);
}

void ProcessorProxy::SetChannelOff(bool output, int32_t index, bool off) noexcept
{
    if (host != nullptr)
        host->SetChannelOff(output, index, off);
}

void ProcessorProxy::SendMidiEvent(const SeqMessage& message) noexcept
{
    if (host != nullptr)
        host->SendMidiEvent(message);
}

int32_t ProcessorProxy::GetCpuLoad() const noexcept
{
    return host != nullptr ? static_cast<int32_t>(host->GetAverageLoad()) : 0;
}
