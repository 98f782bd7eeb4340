// Spreading independent pieces of disk work over a few threads; internal to the module.
#pragma once

#include <cstddef>
#include <functional>

namespace dovrel::store {

// Runs work(i) for every i below count on up to `threads` threads, the calling one among them.
// Once a call answers false no further i is started; the ones already running finish.
void run_in_parallel(std::size_t count, std::size_t threads,
                     const std::function<bool(std::size_t)>& work);

}  // namespace dovrel::store
