#pragma once

// The cases every grain and slice driver benchmark runs: the unity driver at
// ratio 1, the constant and modulated drivers at 1 and 1.5, each on the
// plain path and (where the machine has one) on the vector path. Names end
// in driver/path/ratio, for example constant/Vector/1.5.

#include "engine/playmodes/Resamplers.h"

#include <string>

namespace benchdrivers
{

enum class Driver
{
    UNITY,
    CONSTANT,
    MODULATED,
};

// Calls add(nameSuffix, driver, ratio, vector) once per case.
template <class Add> void ForEachDriverCase(const Add& add)
{
    const bool hasVector = VectorResamplers() != nullptr;
    struct DriverInfo
    {
        Driver driver;
        const char* name;
    };
    for (const DriverInfo d : {DriverInfo{Driver::UNITY, "unity"}, DriverInfo{Driver::CONSTANT, "constant"},
                               DriverInfo{Driver::MODULATED, "modulated"}})
    {
        for (const float ratio : {1.0f, 1.5f})
        {
            if (d.driver == Driver::UNITY && ratio != 1.0f)
                continue;
            for (const bool vector : {false, true})
            {
                if (vector && !hasVector)
                    continue;
                add(std::string(d.name) + "/" + (vector ? "Vector" : "Plain") + "/" + (ratio == 1.0f ? "1" : "1.5"),
                    d.driver, ratio, vector);
            }
        }
    }
}

} // namespace benchdrivers
