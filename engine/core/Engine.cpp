#include "engine/core/Engine.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <xmmintrin.h>

namespace
{
// The memory patch of an empty multi, as this stand-in saves it before it
// was given one: a tag and a zero slot count.
constexpr uint8_t EMPTY_MULTI[] = {'Q', 'v', 'E', 'm', 0, 0, 0, 0};

std::atomic<bool> workerRunning{false};
std::atomic<bool> denormalFlushRequested{false};
} // namespace

Engine::Engine()
{
    if (!engineLock.Create())
        throw std::bad_alloc();
    std::fill(std::begin(outputRouting), std::end(outputRouting), -1);
    outputRouting[0] = 0; // "st. 1", two channels, to host outputs 0 and 1
    outputRouting[1] = 1;
    patch.assign(std::begin(EMPTY_MULTI), std::end(EMPTY_MULTI));
}

Engine::~Engine()
{
    if (uiService != nullptr)
        uiService->SetHostProcessor(nullptr);
    engineLock.Destroy();
}

void Engine::SetHost(ProcessorProxy* processor)
{
    host = processor;
}

void Engine::SetSampleRate(int32_t rate)
{
    if (rate < 10)
        rate = 44100;
    currentSampleRate = static_cast<float>(rate);
}

void Engine::AttachUiService(EngineUiService* service)
{
    uiService = service;
    if (uiService != nullptr)
        uiService->SetHostProcessor(host);
}

void Engine::DetachUiService(bool closeWindow)
{
    EngineUiService* service = uiService;
    uiService = nullptr;
    if (service == nullptr)
        return;
    if (closeWindow)
        service->CloseWindow();
    service->SetHostProcessor(nullptr);
}

void Engine::LoadOutputConfiguration() {}

void Engine::LoadDefaultMulti() {}

void Engine::StoreHostTime(double) noexcept {}

void Engine::HandleMidiInput(uint8_t, uint8_t, uint8_t, int32_t, int32_t) noexcept {}

void Engine::QueueControllerEvents() noexcept {}

void Engine::RunMultiScripts(int32_t) noexcept {}

void Engine::UpdateTempo(const platform::vst::VstTimeInfo&) noexcept {}

void Engine::ProcessEvents(int32_t) noexcept {}

void Engine::RenderBlock(float* const* outputs, int32_t start, int32_t frames, int32_t) noexcept
{
    if (outputs == nullptr || start < 0 || frames <= 0)
        return;
    frames = std::min(frames, MAX_BLOCK_FRAMES);
    for (int32_t c = 0; c < HOST_OUTPUTS; ++c)
        if (outputs[c] != nullptr)
            std::memset(outputs[c] + start, 0, sizeof(float) * static_cast<size_t>(frames));
}

void Engine::ReleaseVoicesForThrottle() noexcept {}

void Engine::SetOfflineMode(bool offline) noexcept
{
    offlineMode = offline;
}

int32_t Engine::GetOutputRecordChannels(int32_t record) const noexcept
{
    return record == 0 ? 2 : 0;
}

const char* Engine::GetOutputRecordName(int32_t record) const noexcept
{
    return record == 0 ? "st. 1" : "";
}

bool Engine::FindHostParameter(int32_t, HostParameterBinding&) const noexcept
{
    return false;
}

void Engine::GetBoundParameterText(const HostParameterBinding&, char* text, size_t capacity)
{
    if (text != nullptr && capacity > 0)
        text[0] = '\0';
}

void Engine::ApplyHostParameter(int32_t, float) noexcept {}

int32_t Engine::SavePatchToMemory(int32_t, const uint8_t*& data)
{
    data = patch.data();
    return static_cast<int32_t>(patch.size());
}

void Engine::LoadPatchFromMemory(const uint8_t* data, size_t size)
{
    if (data == nullptr || size == 0)
        return; // nothing to load: the multi stays as it is
    patch.assign(data, data + size);
}

void Engine::RequestRefresh()
{
    if (uiService != nullptr)
        uiService->Refresh();
    else
        refreshPending = true;
}

void EngineWorker::Start()
{
    workerRunning.store(true);
}

void EngineWorker::Stop()
{
    workerRunning.store(false);
}

bool EngineWorker::IsRunning() noexcept
{
    return workerRunning.load();
}

void EnableDenormalFlush() noexcept
{
    // Bits 15 (flush to zero), 6 (denormals are zero) and 11 (underflow masked).
    _mm_setcsr(_mm_getcsr() | 0x8000u | 0x0040u | 0x0800u);
}

void SetDenormalFlushRequested(bool on) noexcept
{
    denormalFlushRequested.store(on, std::memory_order_relaxed);
}

bool IsDenormalFlushRequested() noexcept
{
    return denormalFlushRequested.load(std::memory_order_relaxed);
}
