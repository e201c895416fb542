#pragma once

// The time source of the streaming statistics: a stamp in ticks of the
// system's high-resolution monotonic counter, as a double. Callers only take
// differences and ratios of stamps of one process, so the unit never
// matters. Any thread; no allocation.
double ReadTick() noexcept;
