/*
 * Declares a particle whose motion, size and colour advance in update() and whose last computed
 * rectangle and colour are drawn by render().
 */
#pragma once

#include <memory>
#include <vector>

#include "framework/stdext/color.h"
#include "framework/stdext/point.h"
#include "framework/stdext/rect.h"
#include "framework/stdext/size.h"

class AnimatedTexture;
class Texture;

// One live particle. It owns copies of its type's colour lists, because it
// consumes them as it passes each stop. Logic thread.
class Particle
{
public:
    // The colour lists are taken by value and moved in, so the particle can shorten them without
    // touching the caller's.
    Particle(const PointF& position, const PointF& velocity, const PointF& acceleration, const Size& startSize,
             const Size& finalSize, float duration, float ignorePhysicsAfter, std::vector<Color> colors,
             std::vector<float> colorStops, int compositionMode, std::shared_ptr<Texture> texture,
             std::shared_ptr<AnimatedTexture> animatedTexture);

    void update(float elapsedTime);
    void render() const;

    bool hasFinished() const { return m_finished; }
    const PointF& getPosition() const { return m_position; }
    // Sets the centre; the rectangle follows at the next update().
    void setPosition(const PointF& p) { m_position = p; }
    const PointF& getVelocity() const { return m_velocity; }
    void setVelocity(const PointF& v) { m_velocity = v; }
    const Rect& getRect() const { return m_rect; }
    const Color& getColor() const { return m_color; }
    float getElapsedTime() const { return m_elapsedTime; }

private:
    void updateColor();
    void updateSize();

    // Index 0 is the start of the stretch being blended; both lists shrink from the front
    // together.
    std::vector<Color> m_colors;
    std::vector<float> m_colorStops;
    std::shared_ptr<Texture> m_texture;
    std::shared_ptr<AnimatedTexture> m_animatedTexture;
    PointF m_position;
    PointF m_velocity;
    PointF m_acceleration;
    // Derived from the position and the size at the end of an update; not meant to be set on its
    // own.
    Rect m_rect;
    Color m_color;
    Size m_size{-1, -1};
    Size m_startSize;
    Size m_finalSize;
    // Seconds; below zero the particle does not expire.
    float m_duration;
    // Age in seconds at which movement stops; below zero it does not stop.
    float m_ignorePhysicsAfter;
    float m_elapsedTime = 0;
    int m_compositionMode;
    bool m_finished = false;
};

using ParticlePtr = std::shared_ptr<Particle>;
