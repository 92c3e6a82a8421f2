#pragma once

// Music and sound effects. Least form: it does nothing yet; the sound work
// completes it in place (device, sources, streams). Logic thread.
class SoundManager
{
public:
    void init() {}
    void terminate() {}
    void poll() {}
};

extern SoundManager g_sounds;
