#pragma once

// The player editor's lock held by a real second thread, as the engine's
// worker holds it around a job: held from construction until Release (or
// destruction, so that a failing test never leaves the thread running).

#include "VODivevoUI/Forms/PlayerEditor.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace editortest
{

class HeldEditorLock
{
public:
    explicit HeldEditorLock(PlayerEditor& editor)
        : worker([this, &editor] {
              editor.SetLocked(true);
              held = true;
              while (!release)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              editor.SetLocked(false);
          })
    {
        while (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HeldEditorLock() { Release(); }
    HeldEditorLock(const HeldEditorLock&) = delete;
    HeldEditorLock& operator=(const HeldEditorLock&) = delete;

    // Lets the lock go and waits until the thread has ended.
    void Release()
    {
        release = true;
        if (worker.joinable())
            worker.join();
    }

private:
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread worker;
};

} // namespace editortest
