#pragma once

// The class of each filter subtype an effect slot of type 7 can hold, in one
// table for the creators and the settings application.
//
// | subtype | class              | subtype | class           |
// |---------|--------------------|---------|-----------------|
// | 2       | OnePoleLowpass     | 12      | SixPoleLowpass  |
// | 3       | OnePoleHighpass    | 13      | PhaserFilter    |
// | 4       | LowHighPairFilter  | 14      | VowelFilterA    |
// | 6       | TwoPoleLowpass     | 15      | VowelFilterB    |
// | 7       | TwoPoleHighpass    | 16      | BrindleFilter   |
// | 8       | FourPoleLowpass    | 17      | LadderFilter    |
// | 9       | FourPoleHighpass   | 19      | VersatileFilter |
// | 10      | FourPoleBandpass   | 22..24  | Eq1Band..Eq3Band |
// | 11      | FourPoleBandReject |         |                 |
// Every other subtype (5, 18, 20, 21, ...) has no class.

#include "engine/dsp/BiquadFilter.h"
#include "engine/dsp/BrindleFilter.h"
#include "engine/dsp/Equalizer.h"
#include "engine/dsp/FourPoleFilter.h"
#include "engine/dsp/LadderFilter.h"
#include "engine/dsp/LowHighPairFilter.h"
#include "engine/dsp/OnePoleFilter.h"
#include "engine/dsp/PhaserFilter.h"
#include "engine/dsp/SixPoleFilter.h"
#include "engine/dsp/VersatileFilter.h"
#include "engine/params/ModuleIdentity.h"

#include <cstdint>

// Calls visit.template operator()<Class> () with the class of the subtype
// and answers true; false (visit not called) for a subtype without a class.
template <typename Visit> bool VisitFilterClass(int32_t subtype, Visit&& visit)
{
    switch (subtype)
    {
    case 2:
        visit.template operator()<OnePoleLowpass>();
        return true;
    case 3:
        visit.template operator()<OnePoleHighpass>();
        return true;
    case 4:
        visit.template operator()<LowHighPairFilter>();
        return true;
    case 6:
        visit.template operator()<TwoPoleLowpass>();
        return true;
    case 7:
        visit.template operator()<TwoPoleHighpass>();
        return true;
    case 8:
        visit.template operator()<FourPoleLowpass>();
        return true;
    case 9:
        visit.template operator()<FourPoleHighpass>();
        return true;
    case 10:
        visit.template operator()<FourPoleBandpass>();
        return true;
    case 11:
        visit.template operator()<FourPoleBandReject>();
        return true;
    case 12:
        visit.template operator()<SixPoleLowpass>();
        return true;
    case 13:
        visit.template operator()<PhaserFilter>();
        return true;
    case 14:
        visit.template operator()<VowelFilterA>();
        return true;
    case 15:
        visit.template operator()<VowelFilterB>();
        return true;
    case 16:
        visit.template operator()<BrindleFilter>();
        return true;
    case 17:
        visit.template operator()<LadderFilter>();
        return true;
    case FILTER_VERSATILE:
        visit.template operator()<VersatileFilter>();
        return true;
    case FILTER_EQ_1:
        visit.template operator()<Eq1Band>();
        return true;
    case FILTER_EQ_2:
        visit.template operator()<Eq2Band>();
        return true;
    case FILTER_EQ_3:
        visit.template operator()<Eq3Band>();
        return true;
    default:
        return false;
    }
}
