#pragma once

// Work that runs beside the window's thread, often on the same core (reading a large list,
// writing an export), takes a lower scheduling weight: the window's thread, which wakes for
// every frame and input, then runs at once when it wakes, and the work goes on while it waits.
namespace BackgroundThread {

// Lowers the calling thread's weight once; later calls on the same thread do nothing. The
// weight stays with the thread, so only threads that do nothing but such work call it.
void yieldToTheWindowThread();

} // namespace BackgroundThread
