/*
 * Holds the attached stream and deletes it on detach if owned; clearing the owns flag lets the
 * destructor detach again without a second delete.
 */
#include "seq/src/AudioFileWriter.h"

#include "gp/src/Common/GP_Stream.h"

AudioFileWriter::~AudioFileWriter()
{
    DetachStream();
}

bool AudioFileWriter::AttachStream(GP_Stream* newStream, bool newFlag, bool owns)
{
    stream = newStream;
    flag = newFlag;
    ownsStream = owns;
    return true;
}

void AudioFileWriter::DetachStream()
{
    if (ownsStream)
        delete stream;
    stream = nullptr;
    flag = false;
    ownsStream = false;
}
