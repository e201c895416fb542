// What a host waits for when it loads the library and makes instances, and
// the settings store operations behind the library's start-up and exit.
//
// The process gets a private settings store and installation before the
// first benchmark (the library reads them when it is loaded); everything is
// removed when the process ends. $QUAVERLY_BENCH_LIBRARY names another build
// of the library to measure instead of this tree's.

#include "platform/registry/PF_Registry.h"
#include "platform/vst/PF_Vst2.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

namespace
{
namespace fs = std::filesystem;
namespace vst = platform::vst;

// The private settings store and installation of the process.
class BenchFolders
{
public:
    BenchFolders()
        : root(fs::temp_directory_path() / ("quaverly-startup-bench-" + std::to_string(std::random_device{}())))
    {
        fs::create_directories(root);
        setenv("QUAVERLY_CONFIG_DIR", (root / "config").c_str(), 1);
        const std::string command = std::string(QUAVERLY_SETUP_FOLDERS) + " '" + (root / "Quaverly").string() +
                                    "' '" + (root / "Content").string() + "' > /dev/null";
        ready = std::system(command.c_str()) == 0;
    }
    ~BenchFolders()
    {
        std::error_code error;
        fs::remove_all(root, error);
    }

    const fs::path root;
    bool ready = false;
};

// Made before main, so that it is destroyed after the library's exit.
const BenchFolders folders;

intptr_t Host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float)
{
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

using EntryPoint = vst::AEffect* (*)(vst::AudioMasterCallback);

EntryPoint LoadLibrary()
{
    const char* other = std::getenv("QUAVERLY_BENCH_LIBRARY");
    void* library = dlopen(other != nullptr && *other != '\0' ? other : QUAVERLY_PLUGIN_LIBRARY, RTLD_NOW);
    return library != nullptr ? reinterpret_cast<EntryPoint>(dlsym(library, "VSTPluginMain")) : nullptr;
}

// One instance made through the entry point, switched on (its first
// activation) and closed, as a host scanning or opening a project does.
void BM_InstanceThroughTheEntryPoint(benchmark::State& state)
{
    static const EntryPoint entry = LoadLibrary();
    if (!folders.ready || entry == nullptr)
    {
        state.SkipWithError("the library cannot be loaded");
        return;
    }
    for (auto _ : state)
    {
        vst::AEffect* effect = entry(&Host);
        if (effect == nullptr)
        {
            state.SkipWithError("no instance");
            return;
        }
        effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        effect->dispatcher(effect, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
        effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    }
}
BENCHMARK(BM_InstanceThroughTheEntryPoint)->Unit(benchmark::kMillisecond)->Iterations(20);

// A hive of as many values as the library's settings hold.
constexpr int32_t SETTINGS_VALUES = 200;

platform::RegKey SettingsKey()
{
    platform::RegKey key;
    platform::RegKey::Create(platform::RegHive::CURRENT_USER, "Software\\Bench\\Startup", true, key);
    for (uint32_t i = 0; i < SETTINGS_VALUES; ++i)
        key.SetValue("value" + std::to_string(i), platform::RegType::DWORD, &i, 4);
    return key;
}

// One setting read, of the ~200 the library's start-up makes.
void BM_SettingRead(benchmark::State& state)
{
    static const platform::RegKey key = SettingsKey();
    platform::RegType type;
    std::string data;
    for (auto _ : state)
        benchmark::DoNotOptimize(key.QueryValue("value17", type, data));
}
BENCHMARK(BM_SettingRead)->Unit(benchmark::kMicrosecond);

// One setting written with the value it holds, as the library's exit writes
// every setting back.
void BM_SettingWrittenUnchanged(benchmark::State& state)
{
    static const platform::RegKey key = SettingsKey();
    const uint32_t value = 17;
    for (auto _ : state)
        benchmark::DoNotOptimize(key.SetValue("value17", platform::RegType::DWORD, &value, 4));
}
BENCHMARK(BM_SettingWrittenUnchanged)->Unit(benchmark::kMicrosecond);

} // namespace
