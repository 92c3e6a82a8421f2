#include "framework/core/globals.h"

#include "framework/core/worker_pool.h"
#include "framework/stdext/thread.h"

// Order matters: the pool first, then the dispatchers, then the main thread's id.
std::unique_ptr<WorkerPool> g_asyncPool = std::make_unique<WorkerPool>(getAsyncPoolThreadCount());
uint16_t g_mainThreadId = stdext::getThreadId();
