/*
 * Reads an affector's timing and runs its clock from waiting through active to finished. load()
 * has to come first, as it fixes the delay and duration that update() measures against.
 */
#include "framework/graphics/particle_affector.h"

#include "framework/ksml/ksml_node.h"
#include "framework/stdext/random.h"

void ParticleAffector::load(const std::shared_ptr<KSMLNode>& node)
{
    // With no duration tag both bounds stay at -1, and a negative duration means no end. Tags
    // apply in node order, so a later "delay" replaces an earlier "min-delay".
    float minDelay = 0, maxDelay = 0, minDuration = -1, maxDuration = -1;
    for (const KSMLNodePtr& child : node->allChildren()) {
        const std::string& tag = child->tag();
        if (tag == "delay")
            minDelay = maxDelay = child->value<float>();
        else if (tag == "min-delay")
            minDelay = child->value<float>();
        else if (tag == "max-delay")
            maxDelay = child->value<float>();
        else if (tag == "duration")
            minDuration = maxDuration = child->value<float>();
        else if (tag == "min-duration")
            minDuration = child->value<float>();
        else if (tag == "max-duration")
            maxDuration = child->value<float>();
    }
    m_delay = stdext::random_range<float>(minDelay, maxDelay);
    m_duration = stdext::random_range<float>(minDuration, maxDuration);
}

void ParticleAffector::update(float elapsedTime)
{
    // The duration counts from the end of the delay: delay 1 and duration 2 finish at the first
    // update that finds 3 seconds elapsed.
    if (m_duration >= 0 && m_elapsedTime >= m_duration + m_delay) {
        m_finished = true;
        return;
    }
    // The comparison is strict and comes before the time is added, so even a zero delay becomes
    // active on the second update, not the first.
    if (!m_active && m_elapsedTime > m_delay)
        m_active = true;
    m_elapsedTime += elapsedTime;
}
