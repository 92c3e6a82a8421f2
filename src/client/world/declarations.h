/*
 * Forward-declares the world classes and names shared pointers to them, so that headers can hold
 * or pass these objects without including their definitions. The types stay incomplete here: code
 * that calls their members, or converts a pointer to a base class, needs the full header.
 */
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
class Creature;
class Player;
class Npc;
class Monster;
class LocalPlayer;
class StaticText;
class AnimatedText;
// Declared by name only; it gets no shared pointer alias below.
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
using CreaturePtr = std::shared_ptr<Creature>;
using PlayerPtr = std::shared_ptr<Player>;
using NpcPtr = std::shared_ptr<Npc>;
using MonsterPtr = std::shared_ptr<Monster>;
using LocalPlayerPtr = std::shared_ptr<LocalPlayer>;
using StaticTextPtr = std::shared_ptr<StaticText>;
using AnimatedTextPtr = std::shared_ptr<AnimatedText>;
using ParticleEffectPtr = std::shared_ptr<ParticleEffect>;
using UIWidgetPtr = std::shared_ptr<UIWidget>;
