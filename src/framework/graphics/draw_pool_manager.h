#pragma once

// Owner of the draw pools. The graphics issue completes this class in place;
// until then no thread is ever recording.
class DrawPoolManager
{
public:
    // True while a draw pool is selected for the calling thread.
    bool isRecording() const;
};

extern DrawPoolManager g_drawPool;
