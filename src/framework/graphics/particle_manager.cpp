#include "framework/graphics/particle_manager.h"

ParticleManager g_particles;
