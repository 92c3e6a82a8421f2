/*
 * Turns one KSML node into the settings that describe a kind of particle: its ranges for position,
 * motion, duration and size, its colours with their stops, its texture and its composition mode.
 * The loader goes through the child nodes once, converts each value it knows, then fills in
 * missing colours and stops, checks that their counts agree and prepares the texture. Two small
 * helpers split and convert the lists written as text.
 */
#include "framework/graphics/particle_type.h"

#include <sstream>

#include "framework/graphics/animated_texture.h"
#include "framework/graphics/texture.h"
#include "framework/graphics/texture_manager.h"
#include "framework/ksml/ksml_node.h"
#include "framework/stdext/exception.h"

namespace {

// Pi / 180: the 180 degrees of a file become about 3.1416.
constexpr float DegreesToRadians = 0.017453292f;

// Splits on whitespace of any length, so the result holds no empty words, and blank text gives an
// empty list.
std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

// Accepts a word only when the whole of it is a number. stof stops at the first character it
// cannot use, so "0.5x" gives 0.5 with used at 3 of 4 characters and is refused; a word without a
// number, or with one out of range, ends with used at 0 and is refused the same way.
float toFloat(const std::string& word)
{
    size_t used = 0;
    float value = 0;
    try {
        value = std::stof(word, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used != word.size())
        throw stdext::exception("failed to cast value '{}' of colors-stops to float", word);
    return value;
}

} // namespace

// Keys apply in the order they stand in the file: "velocity" sets both ends of its range and a
// "min-velocity" after it moves the lower end alone, while in the reverse order the "min-velocity"
// is overwritten. Tags not listed here are passed over.
void ParticleType::load(const std::shared_ptr<KSMLNode>& node)
{
    for (const KSMLNodePtr& child : node->allChildren()) {
        const std::string& tag = child->tag();
        if (tag == "name") {
            name = child->value<std::string>();
        } else if (tag == "position-radius") {
            minPositionRadius = maxPositionRadius = child->value<float>();
        } else if (tag == "min-position-radius") {
            minPositionRadius = child->value<float>();
        } else if (tag == "max-position-radius") {
            maxPositionRadius = child->value<float>();
        } else if (tag == "position-angle") {
            minPositionAngle = maxPositionAngle = child->value<float>() * DegreesToRadians;
        } else if (tag == "min-position-angle") {
            minPositionAngle = child->value<float>() * DegreesToRadians;
        } else if (tag == "max-position-angle") {
            maxPositionAngle = child->value<float>() * DegreesToRadians;
        } else if (tag == "velocity") {
            minVelocity = maxVelocity = child->value<float>();
        } else if (tag == "min-velocity") {
            minVelocity = child->value<float>();
        } else if (tag == "max-velocity") {
            maxVelocity = child->value<float>();
        } else if (tag == "velocity-angle") {
            minVelocityAngle = maxVelocityAngle = child->value<float>() * DegreesToRadians;
        } else if (tag == "min-velocity-angle") {
            minVelocityAngle = child->value<float>() * DegreesToRadians;
        } else if (tag == "max-velocity-angle") {
            maxVelocityAngle = child->value<float>() * DegreesToRadians;
        } else if (tag == "acceleration") {
            minAcceleration = maxAcceleration = child->value<float>();
        } else if (tag == "min-acceleration") {
            minAcceleration = child->value<float>();
        } else if (tag == "max-acceleration") {
            maxAcceleration = child->value<float>();
        } else if (tag == "acceleration-angle") {
            minAccelerationAngle = maxAccelerationAngle = child->value<float>() * DegreesToRadians;
        } else if (tag == "min-acceleration-angle") {
            minAccelerationAngle = child->value<float>() * DegreesToRadians;
        } else if (tag == "max-acceleration-angle") {
            maxAccelerationAngle = child->value<float>() * DegreesToRadians;
        } else if (tag == "duration") {
            minDuration = maxDuration = child->value<float>();
        } else if (tag == "min-duration") {
            minDuration = child->value<float>();
        } else if (tag == "max-duration") {
            maxDuration = child->value<float>();
        } else if (tag == "ignore-physics-after") {
            ignorePhysicsAfter = child->value<float>();
        } else if (tag == "size") {
            startSize = finalSize = child->value<Size>();
        } else if (tag == "start-size") {
            startSize = child->value<Size>();
        } else if (tag == "final-size") {
            finalSize = child->value<Size>();
        } else if (tag == "random-size-multiplier") {
            const auto pair = child->value<TPoint<float>>();
            minRandomSizeMultiplier = pair.x;
            maxRandomSizeMultiplier = pair.y;
        } else if (tag == "colors") {
            // Emptied first, so a repeated key replaces the earlier list instead of adding to it.
            colors.clear();
            for (const std::string& word : words(child->value<std::string>()))
                colors.push_back(Color::fromString(word));
        } else if (tag == "colors-stops") {
            colorStops.clear();
            for (const std::string& word : words(child->value<std::string>()))
                colorStops.push_back(toFloat(word));
        } else if (tag == "texture") {
            texture = g_textures.getTexture(child->value<std::string>(), false);
            // Assigned with every texture key, so a still texture that replaces an animated one
            // resets it to null. The static cast relies on isAnimatedTexture having told the real
            // type.
            animatedTexture = texture && texture->isAnimatedTexture()
                                  ? std::static_pointer_cast<AnimatedTexture>(texture)
                                  : nullptr;
        } else if (tag == "composition-mode") {
            const std::string mode = child->value<std::string>();
            // A mode not named here leaves compositionMode as it was.
            if (mode == "normal")
                compositionMode = 0;
            else if (mode == "multiply")
                compositionMode = 1;
            else if (mode == "addition")
                compositionMode = 2;
        }
    }

    // Filled in after the loop, so the count check sees the final lists. With neither key given
    // there is one half-transparent white and one stop at 0, which match; two colours without
    // stops make 2 against 1, and the load throws.
    if (colors.empty())
        colors.emplace_back(1.0f, 1.0f, 1.0f, 128.0f / 255.0f);
    if (colorStops.empty())
        colorStops.push_back(0);
    if (colors.size() != colorStops.size())
        throw stdext::exception("particle colors must be equal to colorstops-1");

    // The properties are set here and now; the texture posts its GL work to
    // the main thread when this runs elsewhere.
    if (texture) {
        texture->create();
        texture->setSmooth(true);
        texture->buildHardwareMipmaps();
    }
}
