// Spreading independent pieces of work over a few threads.
#pragma once

#include <cstddef>
#include <functional>

namespace dovrel {

// Runs work(i) for every i below count on up to `threads` threads, the calling one among them.
// Once a call answers false, or throws, no further i is started; the ones already running
// finish. The first exception thrown is thrown again once every thread has ended. When no more
// threads can be had, those running share the work.
void run_in_parallel(std::size_t count, std::size_t threads,
                     const std::function<bool(std::size_t)>& work);

}  // namespace dovrel
