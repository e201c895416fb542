#pragma once

// A re-entrant lock of the operating system with explicit set-up and tear-down,
// so that it can live inside pool blocks and static records whose constructors
// do not run it. Init and Delete are paired by the owner; the other calls need
// an initialised lock.

namespace platform
{

class RecursiveLock
{
public:
    RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;

    bool Init() noexcept;
    void Delete() noexcept;
    void Enter() noexcept;
    void Leave() noexcept;
    // Takes the lock only when that needs no waiting.
    bool TryEnter() noexcept;

private:
    alignas(8) unsigned char storage[40];
};

} // namespace platform
