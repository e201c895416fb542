#pragma once

// The engine's side of a conversion by the converter library: the context
// of one conversion and the three callbacks the library reports through
// (messages and progress to the task's sink, the produced records into the
// context), and the task body that calls the library.
//
// All run on the thread of the conversion task; a context lives for one
// Engine::LoadThroughConverter call.

#include "engine/content/ConverterLibrary.h"
#include "engine/content/Path.h"
#include "engine/core/TaskProgress.h"

#include <vector>

struct ConversionContext
{
    // The converted patch; empty until the library names one.
    Path resultPath;
    // The other records produced (kept, not used further).
    std::vector<FileSpec> produced;
    TaskProgress* sink = nullptr;
    int32_t lastItemCount = -1;
    int32_t lastFinishedCount = -1;
};

// A title (when given) to SetTitle, then each line as narrow text to AddLine.
int32_t ConverterReportMessages(const ConverterMessage* message, void* context);
// SetSteps(count, finished) when that pair changed since the last report;
// then SetProgress with the fractions and names of the first 4 items.
int32_t ConverterReportProgress(const ConverterProgressItem* items, int32_t count, int32_t current, void* context);
// A record of t 0x10f or 0x110 becomes the result path (its pathText read
// as Windows text); every other record is copied into the context's list,
// which the report replaces.
int32_t ConverterReportResults(const ConverterFileSpec* records, int32_t count, void* context);

// One conversion: the source record, the context, the entry's answer.
struct ConversionTask
{
    const ConverterFileSpec* source = nullptr;
    ConversionContext* context = nullptr;
    GetSamplerObjectEntry entry = nullptr;
    int32_t answer = 0;
};

// The task body: stores the sink, calls the entry with a patch conversion's
// options and the three callbacks, keeps its answer; 0.
int32_t RunConversionTask(TaskProgress* sink, void* task);
