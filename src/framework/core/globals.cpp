#include "framework/core/globals.h"

#include "framework/core/event_dispatcher.h"
#include "framework/core/worker_pool.h"
#include "framework/stdext/thread.h"

// Order matters: the pool first, then the dispatchers, then the main thread's id.
std::unique_ptr<WorkerPool> g_asyncPool = std::make_unique<WorkerPool>(getAsyncPoolThreadCount());
EventDispatcher g_dispatcher;
EventDispatcher g_textDispatcher;
EventDispatcher g_mainDispatcher;
uint16_t g_mainThreadId = stdext::getThreadId();
