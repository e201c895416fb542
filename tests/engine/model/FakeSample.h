#pragma once

// A stand-in sample for the model's tests: the few facts the model asks of a
// sample through its link table, held in plain fields.

#include "engine/model/SampleLink.h"

#include <cstdint>

class Sample
{
public:
    int32_t frames = 44100;
    int32_t channels = 2;
    bool used = false;
    bool counted = false;
    bool isVolatile = false;
    double bytes = 0.0;
};

// Installs the link table for the fake samples while it lives.
class FakeSampleLink
{
public:
    FakeSampleLink();
    ~FakeSampleLink();
    FakeSampleLink(const FakeSampleLink&) = delete;
    FakeSampleLink& operator=(const FakeSampleLink&) = delete;
};
