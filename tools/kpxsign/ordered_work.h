// Work on many files with several threads, reported in the order the files
// were given whatever the order in which they finish, so that a run's output
// and exit status never depend on timing.
#pragma once

#include <cstddef>
#include <functional>

// Runs work(index, worker) for every index below `count` on `workers`
// threads (worker numbers 0 to workers - 1, each thread its own, so a worker
// may own a session). On the calling thread, deliver(index) is called for
// each index in order as soon as its work and all the work before it are
// done, and tick() about every 200 ms while it waits. `work` must not throw.
void RunInOrder(size_t count, unsigned workers, const std::function<void(size_t index, unsigned worker)>& work,
                const std::function<void(size_t index)>& deliver, const std::function<void()>& tick);

// The number of workers when --jobs does not say: one per processor.
unsigned DefaultWorkers();
