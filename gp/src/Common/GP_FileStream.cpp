/*
 * Reads and writes one C runtime file and tracks a stream state that decides which calls act. Open
 * sets the state; Read and Write transfer only in OPEN or AT_END, and a short transfer changes it
 * to FAILED. A successful Seek from the start or the end revives a failed stream. The transfers
 * and seeks share lastDirection, which tells when a seek must separate reading from writing.
 */
#include "gp/src/Common/GP_FileStream.h"

#include "platform/kernel/PF_Files.h"

#include <climits>

bool GP_FileStream::Open(const GP_Path& newPath, int32_t newMode)
{
    if (IsOpen())
        Close();
    const char* how = nullptr;
    switch (newMode)
    {
    case READ:
        how = "rb";
        break;
    case WRITE:
        if (newPath.GetKind() != GP_Path::KIND_FILE || newPath.GetFileType() == nullptr)
            return false;
        how = "wb";
        break;
    case READ_WRITE:
        // Mode r+b fails on a missing file, so the file has to exist before the open below.
        GP_CreateFileIfMissing(newPath);
        how = "r+b";
        break;
    default:
        return false;
    }
    file = platform::OpenFile(newPath.GetText(), how);
    if (file == nullptr)
    {
        state = FAILED;
        return false;
    }
    state = OPEN;
    mode = newMode;
    path = newPath;
    lastDirection = 0;
    return true;
}

void GP_FileStream::Close()
{
    // A failed Open leaves no file but a FAILED state, which still has to be reset.
    if (file == nullptr && state == CLOSED)
        return;
    if (file != nullptr)
        std::fclose(file);
    file = nullptr;
    mode = 0;
    state = CLOSED;
    path.Clear();
}

void GP_FileStream::SwitchDirection(bool writing)
{
    int direction = writing ? 2 : 1;
    if (lastDirection != 0 && lastDirection != direction)
        std::fseek(file, 0, SEEK_CUR);
    lastDirection = direction;
}

uint32_t GP_FileStream::Read(void* buffer, uint32_t count)
{
    if ((state != OPEN && state != AT_END) || file == nullptr)
        return 0;
    SwitchDirection(false);
    size_t got = std::fread(buffer, 1, count, file);
    if (got == count)
    {
        if (std::feof(file))
            state = AT_END;
    }
    else
    {
        // With 10 bytes left, a request for 16 returns 10 and fails the stream, so a following
        // Read returns 0.
        state = FAILED;
    }
    return static_cast<uint32_t>(got);
}

uint32_t GP_FileStream::Write(const void* buffer, uint32_t count)
{
    if ((state != OPEN && state != AT_END) || file == nullptr)
        return 0;
    SwitchDirection(true);
    size_t put = std::fwrite(buffer, 1, count, file);
    if (put == count)
    {
        state = OPEN;
        return count;
    }
    state = FAILED;
    return 0;
}

int32_t GP_FileStream::Tell()
{
    if (file == nullptr)
        return -1;
    off_t position = ftello(file);
    if (position < 0 || position > INT32_MAX)
    {
        state = FAILED;
        return -1;
    }
    return static_cast<int32_t>(position);
}

void GP_FileStream::Seek(int32_t offset, int32_t origin)
{
    if (file == nullptr)
        return;
    // A failed stream accepts only seeks whose target does not depend on where the transfer
    // stopped.
    if (origin == FROM_CURRENT && state != OPEN && state != AT_END)
        return;
    int whence = origin == FROM_START ? SEEK_SET : origin == FROM_CURRENT ? SEEK_CUR : origin == FROM_END ? SEEK_END : -1;
    if (whence < 0)
        return;
    if (fseeko(file, offset, whence) != 0)
        state = FAILED;
    else if (state == FAILED)
        state = OPEN;
    lastDirection = 0;
}

int64_t GP_FileStream::Remaining()
{
    if (file == nullptr)
        return -1;
    off_t position = ftello(file);
    if (position < 0 || fseeko(file, 0, SEEK_END) != 0)
        return -1;
    off_t end = ftello(file);
    fseeko(file, position, SEEK_SET);
    lastDirection = 0;
    // At position 40 of 100 bytes this gives 60; a position past the end gives -1, which
    // ReadString treats as unknown.
    return end >= position ? static_cast<int64_t>(end - position) : -1;
}
