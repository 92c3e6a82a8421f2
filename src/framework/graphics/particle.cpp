/*
 * Moves, resizes and recolours one particle over its life and hands it to the draw pool. A step of
 * update() takes colour and size from the time already elapsed, advances the position, and finally
 * rebuilds the rectangle that render() draws. The position is the particle's centre, so the size
 * has to be settled before the rectangle is placed.
 */
#include "framework/graphics/particle.h"

#include <algorithm>

#include "framework/graphics/animated_texture.h"
#include "framework/graphics/composition_mode.h"
#include "framework/graphics/draw_pool.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/texture.h"
#include "framework/stdext/saturate.h"

namespace {

// Files and scripts choose sizes, speeds and durations: what reaches the
// particle's rectangle is held where its corner arithmetic cannot overflow.
constexpr int MaxSide = 1 << 16;
// Even at this limit, taking off half of the largest side stays far inside int: 16777216 + 32768 =
// 16809984.
constexpr int MaxCoordinate = 1 << 24;

} // namespace

Particle::Particle(const PointF& position, const PointF& velocity, const PointF& acceleration, const Size& startSize,
                   const Size& finalSize, float duration, float ignorePhysicsAfter, std::vector<Color> colors,
                   std::vector<float> colorStops, int compositionMode, std::shared_ptr<Texture> texture,
                   std::shared_ptr<AnimatedTexture> animatedTexture)
    : m_colors(std::move(colors)), m_colorStops(std::move(colorStops)), m_texture(std::move(texture)),
      m_animatedTexture(std::move(animatedTexture)), m_position(position), m_velocity(velocity),
      m_acceleration(acceleration), m_startSize(startSize), m_finalSize(finalSize), m_duration(duration),
      m_ignorePhysicsAfter(ignorePhysicsAfter), m_compositionMode(compositionMode)
{
}

// The age is tested before it is advanced, so a particle is marked finished by the step after the
// one that reached its duration. A negative duration never ends.
void Particle::update(float elapsedTime)
{
    if (m_duration >= 0 && m_elapsedTime >= m_duration) {
        m_finished = true;
        return;
    }
    if (m_animatedTexture)
        m_animatedTexture->updateAnimation();
    updateColor();
    updateSize();
    // A negative limit keeps the physics running for the whole life; otherwise the particle stays
    // where it is once its age reaches the limit, while colour and size go on changing.
    if (m_ignorePhysicsAfter < 0 || m_elapsedTime < m_ignorePhysicsAfter) {
        m_position.x += m_velocity.x * elapsedTime;
        // Screen y grows downwards, so a positive vertical velocity moves the particle up. Both
        // axes move with the velocity from before this step's acceleration.
        m_position.y -= m_velocity.y * elapsedTime;
        m_velocity.x += m_acceleration.x * elapsedTime;
        m_velocity.y += m_acceleration.y * elapsedTime;
    }
    m_elapsedTime += elapsedTime;
    const auto corner = [](float centre, int side) { return std::clamp(stdext::truncToInt(centre), -MaxCoordinate, MaxCoordinate) - side / 2; };
    m_rect.moveTo(corner(m_position.x, m_size.width()), corner(m_position.y, m_size.height()));
}

void Particle::updateSize()
{
    const auto dimension = [&](int start, int final) {
        // The rate is in whole pixels per second. From 10 to 20 over 2 seconds it is 5, so at 1.5
        // seconds the side is 10 + 7 = 17. The 64-bit difference keeps extreme sizes from
        // overflowing.
        const int rate = stdext::truncToInt(static_cast<float>(int64_t{final} - start) / m_duration);
        return std::clamp<int64_t>(int64_t{start} + stdext::truncToInt(static_cast<float>(rate) * m_elapsedTime), -MaxSide, MaxSide);
    };
    m_size = Size(static_cast<int>(dimension(m_startSize.width(), m_finalSize.width())),
                  static_cast<int>(dimension(m_startSize.height(), m_finalSize.height())));
    m_rect.setSize(m_size);
}

// Blends the first two colours by age as a fraction of the duration. With stops 0, 0.5 and 1,
// reaching 0.5 drops the first pair and leaves the colour alone for that step; at 0.75 the next
// two are mixed half and half. When one colour is left, it holds.
void Particle::updateColor()
{
    const float f = m_elapsedTime / m_duration;
    if (m_colors.size() >= 2 && m_colorStops.size() >= 2) {
        if (m_colorStops[1] > f) {
            const float span = m_colorStops[1] - m_colorStops[0];
            // Equal adjacent stops leave no span: the later colour holds.
            const float w = span > 0 ? (f - m_colorStops[0]) / span : 1.0f;
            const Color& a = m_colors[0];
            const Color& b = m_colors[1];
            m_color = Color(a.rF() * (1 - w) + b.rF() * w, a.gF() * (1 - w) + b.gF() * w,
                            a.bF() * (1 - w) + b.bF() * w, a.aF() * (1 - w) + b.aF() * w);
        } else {
            // Colours and stops must be dropped together, or the indexes would no longer match.
            m_colors.erase(m_colors.begin());
            m_colorStops.erase(m_colorStops.begin());
        }
    } else if (!m_colors.empty() && m_color != m_colors.front()) {
        m_color = m_colors.front();
    }
}

void Particle::render() const
{
    // m_texture also decides whether an animated particle is textured; without it a plain
    // rectangle is drawn and the composition mode is not applied.
    if (!m_texture) {
        g_drawPool.addFilledRect(m_rect, m_color);
        return;
    }
    if (DrawPool* pool = g_drawPool.getCurrentPool())
        pool->setCompositionMode(static_cast<CompositionMode>(m_compositionMode), true);
    const std::shared_ptr<Texture> texture = m_animatedTexture ? m_animatedTexture->getCurrentFrame() : m_texture;
    if (!texture)
        return;
    g_drawPool.addTexturedRect(m_rect, texture, Rect(0, 0, texture->getWidth(), texture->getHeight()), m_color);
}
