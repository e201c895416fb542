#include "engine/content/FileSpec.h"

int32_t FileSpec::ReceiveFromConverter(const FileSpec* reported, int32_t count, FileSpecReceiver* receiver)
{
    if (receiver == nullptr)
        return 1;
    receiver->found = false;
    if (count > 0 && reported != nullptr && receiver->target != nullptr)
    {
        *receiver->target = *reported;
        receiver->found = reported->t != 0;
    }
    return 1;
}
