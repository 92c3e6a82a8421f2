#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/world/declarations.h"
#include "framework/lua/lua_object.h"
#include "framework/stdext/point.h"

// The base of map objects and tiles on which effects, particle effects and
// widgets can be hung. Logic thread only. It runs every attach and detach
// with its fixed order of hooks and Lua events, hides the owner while
// hiding effects are attached, and draws the attachments for its owner.
class AttachableObject : public LuaObject
{
public:
    AttachableObject() = default;
    // Copies share no attachments; a kind that copies them says so.
    AttachableObject(const AttachableObject& other) : LuaObject(other) {}
    ~AttachableObject() override;

    virtual bool isTile() const { return false; }
    virtual bool isThing() const { return false; }
    virtual void onEffectAttaching(const AttachedEffectPtr&) {}
    virtual void onEffectAttached(const AttachedEffectPtr&) {}
    virtual void onEffectDetaching(const AttachedEffectPtr&) {}

    void attachEffect(const AttachedEffectPtr& effect);
    bool detachEffect(const AttachedEffectPtr& effect);
    bool detachEffectById(uint16_t id);
    AttachedEffectPtr getAttachedEffectById(uint16_t id) const;
    const std::vector<AttachedEffectPtr>& getAttachedEffects() const;
    void clearAttachedEffects(bool ignoreLuaEvent = false);
    void clearTemporaryAttachedEffects();
    void clearPermanentAttachedEffects();

    void attachParticleEffect(const std::string& name);
    bool detachParticleEffectByName(const std::string& name);
    void clearAttachedParticlesEffect();
    const std::vector<ParticleEffectPtr>& getAttachedParticles() const;

    void attachWidget(const UIWidgetPtr& widget);
    bool detachWidget(const UIWidgetPtr& widget);
    bool detachWidgetById(const std::string& id);
    UIWidgetPtr getAttachedWidgetById(const std::string& id) const;
    const std::vector<UIWidgetPtr>& getAttachedWidgets() const;
    bool hasAttachedWidget(const UIWidgetPtr& widget) const;
    // Answered without a call for an object that never had attachments.
    bool hasAttachedWidgets() const { return !hasNoAttachments() && !getAttachedWidgets().empty(); }
    void clearAttachedWidgets(bool callEvent = true);

    // Every drawn thing calls these: one without attachments pays a test.
    void drawAttachedEffect(const Point& dest, const Point& destFollowing, LightView* lightView, bool onTop)
    {
        if (m_data)
            drawListedEffects(dest, destFollowing, lightView, onTop);
    }
    void drawAttachedLightEffect(const Point& dest, LightView* lightView)
    {
        if (m_data && lightView)
            drawListedLights(dest, lightView);
    }
    void drawAttachedParticlesEffect(const Point& dest)
    {
        if (m_data)
            drawListedParticles(dest);
    }

    bool isOwnerHidden() const { return m_ownerHidden != 0; }
    uint8_t getOwnerHiddenCount() const { return m_ownerHidden; }

protected:
    // No attachment list was ever made (the lists stay once made): such an
    // object can be reset for reuse without running the detach steps.
    bool hasNoAttachments() const { return !m_data && m_ownerHidden == 0; }
    // The effect lists of another object, the same shared effects (a
    // clone's); widgets are never carried over.
    void copyAttachedEffectsFrom(const AttachableObject& other);

private:
    struct AttachedEntry
    {
        AttachedEffectPtr effect;
        // Whether attaching raised the hidden count, so the detach lowers
        // it by what was added even when the flag changed meanwhile.
        bool hidOwner = false;
    };

    struct Data
    {
        std::vector<AttachedEntry> attachedEntries;
        // The effects of attachedEntries, in the same order, for readers.
        std::vector<AttachedEffectPtr> attachedEffects;
        std::vector<ParticleEffectPtr> attachedParticles;
        std::vector<UIWidgetPtr> attachedWidgets;
    };

    Data& data();
    void drawListedEffects(const Point& dest, const Point& destFollowing, LightView* lightView, bool onTop);
    void drawListedLights(const Point& dest, LightView* lightView);
    void drawListedParticles(const Point& dest);
    void eraseEffectAt(size_t index);
    void runDetachSteps(const AttachedEntry& entry, bool callEvent);
    void clearAttachedEffectsWhere(bool permanent);
    LuaObjectPtr ownerObject();

    std::shared_ptr<Data> m_data;
    uint8_t m_ownerHidden = 0;
};
