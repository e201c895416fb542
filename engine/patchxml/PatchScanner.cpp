#include "engine/patchxml/PatchScanner.h"

#include "engine/content/Stream.h"

#include <cstring>
#include <new>

PatchScanner::PatchScanner() = default;

PatchScanner::~PatchScanner() = default;

void PatchScanner::Restart()
{
    begin = 0;
    end = 0;
    inputEnded = false;
}

void PatchScanner::SwitchStreams(Stream* inputStream, Stream* outputStream)
{
    input = inputStream;
    output = outputStream;
    Restart();
}

uint32_t PatchScanner::ReadInput(uint8_t* bytes, uint32_t maxCount)
{
    return input != nullptr ? input->Read(bytes, maxCount) : 0;
}

void PatchScanner::WriteOutput(const uint8_t* bytes, uint32_t count)
{
    if (output != nullptr && count > 0)
        output->Write(bytes, count);
}

void PatchScanner::ReportScannerError(const char* message)
{
    if (scannerError.empty() && message != nullptr)
        scannerError = message;
}

void PatchScanner::OnNewLine() {}

int32_t PatchScanner::PeekSlow(uint32_t ahead)
{
    while (begin + ahead >= end)
        if (!Fill())
            return -1;
    return buffer[begin + ahead];
}

bool PatchScanner::Fill()
{
    if (inputEnded)
        return false;
    // The unscanned rest moves to the front; the piece is read behind it.
    size_t rest = end - begin;
    if (begin > 0)
    {
        std::memmove(buffer.data(), buffer.data() + begin, rest);
        begin = 0;
        end = rest;
    }
    if (buffer.size() < rest + READ_SIZE)
    {
        try
        {
            buffer.resize(rest + READ_SIZE);
        }
        catch (const std::bad_alloc&)
        {
            ReportScannerError("the input buffer cannot grow");
            inputEnded = true;
            return false;
        }
    }
    uint32_t got = ReadInput(buffer.data() + end, READ_SIZE);
    if (got > READ_SIZE)
    {
        ReportScannerError("the input source delivered more than it was asked for");
        got = 0;
    }
    if (got == 0)
    {
        inputEnded = true;
        return false;
    }
    end += got;
    return true;
}
