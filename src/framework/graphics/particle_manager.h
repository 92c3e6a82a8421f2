#pragma once

// The live particle effects. Least form: there are none yet; the particle
// work completes it in place. Logic thread.
class ParticleManager
{
public:
    void poll() {}
    void terminate() {}
};

extern ParticleManager g_particles;
