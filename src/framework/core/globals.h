#pragma once

#include <cstdint>
#include <memory>

class WorkerPool;

// Created during static start-up, before main; the application's terminate
// deletes it after the logic task has ended.
extern std::unique_ptr<WorkerPool> g_asyncPool;
// The thread that ran static start-up.
extern uint16_t g_mainThreadId;
