#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsupport
{

// A saved patch or plug-in state without its preamble's time stamp (bytes 24
// to 27, the second it was written), so two states of one multi compare
// equal whenever they were written.
inline std::vector<uint8_t> WithoutTimeStamp(std::vector<uint8_t> state)
{
    for (size_t i = 24; i < 28 && i < state.size(); ++i)
        state[i] = 0;
    return state;
}

inline std::vector<uint8_t> WithoutTimeStamp(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    return WithoutTimeStamp(std::vector<uint8_t>(bytes, bytes + size));
}

} // namespace testsupport
