#pragma once

// Helpers for tests that drive the probe plug-ins (plugins/ProbeShared.h).

#include "host/VstHost.h"
#include "tests/host/plugins/ProbeShared.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace hosttest
{

// Path of a probe variant: "full", "main_only", "null_entry", "bad_magic",
// "no_entry", "accumulate_only", "wild_io".
inline std::filesystem::path ProbePath(const std::string& variant)
{
    return std::filesystem::path(QUAVERLY_PROBE_DIR) / ("quaverly_probe_" + variant + ".so");
}

// The live record of the probe instance a host runs; valid until Close.
inline probe::ProbeRecord& RecordOf(host::VstHost& vstHost)
{
    probe::ProbeRecord* record = nullptr;
    vstHost.Dispatch(platform::vst::effVendorSpecific, probe::VENDOR_GET_RECORD, 0, &record);
    return *record;
}

// Asks the probe to make a host call and answers the host's reply.
inline intptr_t Relay(host::VstHost& vstHost, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                      void* ptr = nullptr, float opt = 0.0f, bool ownThread = false)
{
    probe::HostCall call;
    call.opcode = opcode;
    call.index = index;
    call.value = value;
    call.ptr = ptr;
    call.opt = opt;
    vstHost.Dispatch(platform::vst::effVendorSpecific, probe::VENDOR_RELAY, ownThread ? 1 : 0, &call);
    return call.answer;
}

inline std::unique_ptr<host::VstHost> LoadProbe(const host::HostSettings& settings = {},
                                                const std::string& variant = "full")
{
    host::HostError error;
    auto loaded = host::VstHost::Load(ProbePath(variant), settings, error);
    if (!loaded)
        ADD_FAILURE() << "probe " << variant << " did not load: " << error.message;
    return loaded;
}

} // namespace hosttest
