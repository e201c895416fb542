/*
 * Runs a conversion through an entry function and carries its reports into a ConversionContext.
 * RunConversionTask stores the sink in the context, then passes entry the three callbacks together
 * with that context. Messages and progress go on to the sink as narrow text, while results are
 * kept in the context. The callbacks return 1 on every path, including those where a report is
 * skipped.
 */
#include "engine/core/ConverterCallbacks.h"

#include "engine/content/String.h"

#include <algorithm>
#include <array>
#include <string>

namespace
{
std::string Narrow(const char16_t* text)
{
    std::string out;
    if (text != nullptr)
        WideToNarrow(out, text);
    return out;
}
} // namespace

int32_t ConverterReportMessages(const ConverterMessage* message, void* context)
{
    auto* c = static_cast<ConversionContext*>(context);
    if (c == nullptr || c->sink == nullptr || message == nullptr)
        return 1;
    if (message->title != nullptr)
        c->sink->SetTitle(Narrow(message->title).c_str());
    // A null line array counts as no lines; a single null line is added as empty text.
    for (int32_t i = 0; i < message->lineCount && message->lines != nullptr; ++i)
        c->sink->AddLine(Narrow(message->lines[i]).c_str());
    return 1;
}

int32_t ConverterReportProgress(const ConverterProgressItem* items, int32_t count, int32_t current, void* context)
{
    auto* c = static_cast<ConversionContext*>(context);
    if (c == nullptr || c->sink == nullptr)
        return 1;
    const int32_t total = std::max(count, 0);
    int32_t finished = 0;
    for (int32_t i = 0; i < total && items != nullptr; ++i)
        finished += items[i].finished != 0 ? 1 : 0;
    // The step display is updated only when a count changes, whereas SetProgress below runs for
    // every report that has a sink.
    if (total != c->lastItemCount || finished != c->lastFinishedCount)
    {
        c->sink->SetSteps(total, finished);
        c->lastItemCount = total;
        c->lastFinishedCount = finished;
    }
    // A report shows at most four items; further ones are not shown.
    std::array<float, 4> fractions{};
    // These strings own the characters that texts points to, so they must live until SetProgress
    // returns. Unused entries stay at 0 with an empty, non-null name.
    std::array<std::string, 4> names;
    std::array<const char*, 4> texts{};
    for (int32_t i = 0; i < 4; ++i)
    {
        if (items != nullptr && i < total)
        {
            fractions[static_cast<size_t>(i)] = items[i].progress;
            names[static_cast<size_t>(i)] = Narrow(items[i].name);
        }
        texts[static_cast<size_t>(i)] = names[static_cast<size_t>(i)].c_str();
    }
    c->sink->SetProgress(fractions.data(), texts.data(), current);
    return 1;
}

int32_t ConverterReportResults(const ConverterFileSpec* records, int32_t count, void* context)
{
    auto* c = static_cast<ConversionContext*>(context);
    if (c == nullptr || records == nullptr || count <= 0)
        return 1;
    std::vector<FileSpec> others;
    for (int32_t i = 0; i < count; ++i)
    {
        const ConverterFileSpec& record = records[i];
        // Files in the two own formats set resultPath; the rest are collected in others.
        if (record.t == FORMAT_ID_OWN_PATCH || record.t == FORMAT_ID_OWN_BANK)
            ParsePathText(c->resultPath, record.pathText != nullptr ? record.pathText : u"", PathStyle::BACKSLASH);
        else
            others.push_back(FileSpecFromWire(record));
    }
    // Replaces the list from an earlier report, even with an empty one; a report without records
    // returns above and leaves it alone.
    c->produced = std::move(others);
    return 1;
}

int32_t RunConversionTask(TaskProgress* sink, void* record)
{
    auto* task = static_cast<ConversionTask*>(record);
    // Must be set before entry runs, because the message and progress callbacks drop their reports
    // while the sink is null.
    task->context->sink = sink;
    ConversionOptions options;
    options.Init();
    options.words[OPTION_WORD_PATCH_CONVERSION] = 1;
    // The outcome of entry is found only in answer, as this function returns 0 regardless.
    task->answer = task->entry(0, task->source, &options, &ConverterReportMessages, &ConverterReportProgress,
                               &ConverterReportResults, task->context);
    return 0;
}
