/*
 * Destroying the window suspends its attached host processor.
 */
#include "engine/core/EngineEditorWindow.h"

#include "ab/src/ProcessorProxy.h"

EngineEditorWindow::~EngineEditorWindow()
{
    // A processor destroyed earlier must first be cleared through SetProcessor.
    if (hostProcessor != nullptr)
        hostProcessor->SuspendProcessing(true);
}
