#include "engine/render/InterpolationTables.h"
#include <gtest/gtest.h>
TEST(Tmp, X) {}
