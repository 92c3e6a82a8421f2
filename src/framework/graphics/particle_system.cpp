/*
 * Runs one particle system on the clock in fixed time steps and draws its particles. Loading fills
 * the emitter and affector lists; update turns the time passed into whole steps, and in each step
 * the emitters run first, then the affectors advance, and then every particle still alive is
 * affected and moved. Emitters receive the system as a shared pointer, so update needs an object
 * that a shared_ptr already owns.
 */
#include "framework/graphics/particle_system.h"

#include <algorithm>
#include <cmath>

#include "framework/core/clock.h"
#include "framework/graphics/attraction_affector.h"
#include "framework/graphics/draw_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/gravity_affector.h"
#include "framework/ksml/ksml_node.h"

ParticleSystem::ParticleSystem() : m_lastUpdateTime(g_clock.seconds()) {}

void ParticleSystem::load(const std::shared_ptr<KSMLNode>& node)
{
    for (const KSMLNodePtr& child : node->allChildren()) {
        const std::string& tag = child->tag();
        if (tag == "Emitter") {
            auto emitter = std::make_shared<ParticleEmitter>();
            emitter->load(child);
            m_emitters.push_back(std::move(emitter));
        } else if (tag == "GravityAffector" || tag == "AttractionAffector") {
            ParticleAffectorPtr affector;
            if (tag == "GravityAffector")
                affector = std::make_shared<GravityAffector>();
            else
                affector = std::make_shared<AttractionAffector>();
            affector->load(child);
            m_affectors.push_back(std::move(affector));
        }
    }
}

void ParticleSystem::update()
{
    const float now = g_clock.seconds();
    const float elapsed = now - m_lastUpdateTime;
    // The last update time stays as it is here, so short polls add up until a step is due.
    if (elapsed < StepSeconds)
        return;
    if (m_particles.empty() && m_emitters.empty()) {
        m_finished = true;
        return;
    }
    // Carries over the unfinished part of a step: 0.04 s elapsed gives two steps and leaves about
    // 0.0068 s for the next call. Steps above MaxCatchUpSteps are not carried over, so one second
    // holds 60 whole steps, of which 6 run.
    m_lastUpdateTime = now - std::fmod(elapsed, StepSeconds);

    const std::shared_ptr<ParticleSystem> self = shared_from_this();
    const int steps = static_cast<int>(std::min(std::floor(elapsed / StepSeconds), static_cast<float>(MaxCatchUpSteps)));
    for (int step = 0; step < steps; ++step) {
        for (auto it = m_emitters.begin(); it != m_emitters.end();) {
            if ((*it)->hasFinished()) {
                it = m_emitters.erase(it);
                continue;
            }
            (*it)->update(StepSeconds, self);
            ++it;
        }
        for (auto it = m_affectors.begin(); it != m_affectors.end();) {
            if ((*it)->hasFinished()) {
                it = m_affectors.erase(it);
                continue;
            }
            (*it)->update(StepSeconds);
            ++it;
        }
        // Squeezes the list in place and keeps its order: with the second of three particles
        // finished, the third moves to slot 1 and kept ends at 2.
        size_t kept = 0;
        for (size_t i = 0; i < m_particles.size(); ++i) {
            Particle& particle = *m_particles[i];
            if (particle.hasFinished())
                continue;
            for (const ParticleAffectorPtr& affector : m_affectors)
                affector->updateParticle(particle, StepSeconds);
            particle.update(StepSeconds);
            if (kept != i)
                m_particles[kept] = std::move(m_particles[i]);
            ++kept;
        }
        m_particles.resize(kept);
    }
    if (DrawPool* pool = g_drawPool.get(DrawPoolType::FOREGROUND))
        pool->repaint();
}

void ParticleSystem::render() const
{
    for (const ParticlePtr& particle : m_particles)
        particle->render();
}
