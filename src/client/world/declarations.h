#pragma once

#include <memory>

// The world objects as their users hold them.
class AttachableObject;
class AttachedEffect;
class Thing;
class Item;
class Effect;
class Missile;
class Container;
class Tile;
class LightView;
class ParticleEffect;
class UIWidget;

using AttachableObjectPtr = std::shared_ptr<AttachableObject>;
using AttachedEffectPtr = std::shared_ptr<AttachedEffect>;
using ThingPtr = std::shared_ptr<Thing>;
using ItemPtr = std::shared_ptr<Item>;
using EffectPtr = std::shared_ptr<Effect>;
using MissilePtr = std::shared_ptr<Missile>;
using ContainerPtr = std::shared_ptr<Container>;
using TilePtr = std::shared_ptr<Tile>;
using ParticleEffectPtr = std::shared_ptr<ParticleEffect>;
using UIWidgetPtr = std::shared_ptr<UIWidget>;
