#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/stdext/color.h"
#include "framework/stdext/size.h"

class AnimatedTexture;
class KSMLNode;
class Texture;

// How single particles of one kind look and move; read from a "Particle"
// node of a particle file. Logic thread.
class ParticleType
{
public:
    // Reads the node's keys over the defaults and finishes the type; throws
    // on a value that does not cast and on colours and stops of different
    // counts.
    void load(const std::shared_ptr<KSMLNode>& node);

    std::string name;
    std::vector<Color> colors;
    std::vector<float> colorStops;
    std::shared_ptr<Texture> texture;
    std::shared_ptr<AnimatedTexture> animatedTexture;
    int compositionMode = 0;
    Size startSize{32, 32};
    Size finalSize{32, 32};
    float minRandomSizeMultiplier = 1, maxRandomSizeMultiplier = 1;
    float minPositionRadius = 0, maxPositionRadius = 3;
    float minPositionAngle = 0, maxPositionAngle = 360;
    float minVelocity = 32, maxVelocity = 64;
    float minVelocityAngle = 0, maxVelocityAngle = 360;
    float minAcceleration = 32, maxAcceleration = 64;
    float minAccelerationAngle = 0, maxAccelerationAngle = 360;
    float minDuration = 0, maxDuration = 10;
    float ignorePhysicsAfter = -1;
};

using ParticleTypePtr = std::shared_ptr<ParticleType>;
