/*
 * Manages the effects, particles and widgets attached to an object, in a data block that is made
 * only when something is first stored. Effects sit in two parallel lists, attachedEntries with the
 * hidOwner flag and attachedEffects for lookup and drawing, and both must change together because
 * an index found in one is used in the other. An attached widget is known in three places: this
 * object's list, g_map's table, and a destroy callback that detaches it. Removals take the item
 * off its list first and run hooks and Lua handlers afterwards, so that handlers may attach or
 * detach in turn.
 */
#include "client/world/attachable_object.h"

#include <algorithm>

#include "client/map/map.h"
#include "client/world/attached_effect.h"
#include "client/world/client.h"
#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/graphics/draw_pool_manager.h"
#include "framework/graphics/particle_manager.h"
#include "framework/lua/lua_callouts.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/string.h"
#include "framework/ui/ui_widget.h"

namespace {

// The getters return references, so an object without a data block needs empty lists that outlive
// the call.
const std::vector<AttachedEffectPtr> NoEffects;
const std::vector<ParticleEffectPtr> NoParticles;
const std::vector<UIWidgetPtr> NoWidgets;

// Registering and removing the callback must use the same key, or a detached widget would keep its
// callback.
constexpr std::string_view WidgetDestroyCallback = "attached-widget-destroy";

// A widget that never had a fields table has no handler, and may be of a
// class scripts have not been given.
void fireWidgetEvent(const UIWidgetPtr& widget, std::string_view field, const LuaObjectPtr& owner)
{
    if (widget->getFieldsTableRef() != -1)
        widget->callLuaField(field, owner);
}

} // namespace

AttachableObject::~AttachableObject()
{
    if (!m_data)
        return;
    // The derived part is gone: only this class's own (empty) hooks run,
    // and no Lua event.
    for (const AttachedEntry& entry : m_data->attachedEntries) {
        if (entry.hidOwner && m_ownerHidden > 0)
            --m_ownerHidden;
        AttachableObject::onEffectDetaching(entry.effect);
    }
    m_data->attachedEntries.clear();
    m_data->attachedEffects.clear();
    m_data->attachedParticles.clear();
    // Without events, this still takes the widgets out of the map's table and drops their destroy
    // callbacks.
    clearAttachedWidgets(false);
    m_data.reset();
}

// For writers only: readers test m_data themselves, so that a mere query does not create the
// block.
AttachableObject::Data& AttachableObject::data()
{
    if (!m_data)
        m_data = std::make_shared<Data>();
    return *m_data;
}

// Null while no shared pointer owns the object, as during construction and destruction; callers
// then skip events and timers.
LuaObjectPtr AttachableObject::ownerObject() { return weak_from_this().lock(); }

// The effects themselves are shared, not cloned, and no hook or timer is started for them here.
// Attached widgets stay with the other object.
void AttachableObject::copyAttachedEffectsFrom(const AttachableObject& other)
{
    if (!other.m_data)
        return;
    Data& mine = data();
    mine.attachedEntries = other.m_data->attachedEntries;
    mine.attachedEffects = other.m_data->attachedEffects;
    mine.attachedParticles = other.m_data->attachedParticles;
    // The count has to come along with the entries, since each copied hidOwner flag lowers it
    // again on detach.
    m_ownerHidden = other.m_ownerHidden;
}

void AttachableObject::attachEffect(const AttachedEffectPtr& effect)
{
    if (!effect)
        return;
    onEffectAttaching(effect);
    // The answer is stored in the entry, so a detach undoes exactly what this attach counted, even
    // if the effect would answer differently by then.
    const bool hides = effect->isHidingOwner();
    if (hides)
        ++m_ownerHidden;

    // A duration of 0 sets no timer. The timer holds both pointers, so object and effect stay
    // alive until it fires; if the effect was detached earlier, detachEffect just finds nothing.
    const auto self = std::static_pointer_cast<AttachableObject>(ownerObject());
    if (self && effect->getDuration() != 0) {
        g_dispatcher.scheduleEvent([self, effect] { self->detachEffect(effect); }, effect->getDuration());
    }
    Data& d = data();
    d.attachedEntries.push_back({effect, hides});
    d.attachedEffects.push_back(effect);
    if (self) {
        // The hook and the Lua event go through the dispatcher and are queued only after both
        // lists hold the effect.
        g_dispatcher.addEvent([self, effect] {
            self->onEffectAttached(effect);
            effect->callLuaField("onAttach", self->asLuaObject());
        });
    }
}

// The common end of effect removals outside the destructor. Callers take the entry off both lists
// first; callEvent governs only the Lua handler, while the hidden count and the C++ hook are
// handled either way.
void AttachableObject::runDetachSteps(const AttachedEntry& entry, bool callEvent)
{
    if (entry.hidOwner && m_ownerHidden > 0)
        --m_ownerHidden;
    onEffectDetaching(entry.effect);
    if (callEvent) {
        if (const LuaObjectPtr owner = ownerObject())
            entry.effect->callLuaField("onDetach", owner);
    }
}

// The index must be valid in both lists. The entry is copied out because erasing may drop the last
// reference to the effect, which the detach steps still need.
void AttachableObject::eraseEffectAt(size_t index)
{
    // The entry leaves the list before its handlers run, so a handler that
    // attaches or detaches finds a list in a settled state.
    const AttachedEntry entry = m_data->attachedEntries[index];
    m_data->attachedEntries.erase(m_data->attachedEntries.begin() + static_cast<std::ptrdiff_t>(index));
    m_data->attachedEffects.erase(m_data->attachedEffects.begin() + static_cast<std::ptrdiff_t>(index));
    runDetachSteps(entry, true);
}

bool AttachableObject::detachEffect(const AttachedEffectPtr& effect)
{
    if (!m_data || !effect)
        return false;
    const auto& effects = m_data->attachedEffects;
    // Compares pointers, so another effect with the same id does not match.
    const auto it = std::find(effects.begin(), effects.end(), effect);
    if (it == effects.end())
        return false;
    eraseEffectAt(static_cast<size_t>(it - effects.begin()));
    return true;
}

// Takes off only the first match in list order; further effects with this id stay attached.
bool AttachableObject::detachEffectById(uint16_t id)
{
    if (!m_data)
        return false;
    const auto& effects = m_data->attachedEffects;
    const auto it = std::find_if(effects.begin(), effects.end(), [id](const AttachedEffectPtr& e) { return e->getId() == id; });
    if (it == effects.end())
        return false;
    eraseEffectAt(static_cast<size_t>(it - effects.begin()));
    return true;
}

AttachedEffectPtr AttachableObject::getAttachedEffectById(uint16_t id) const
{
    if (!m_data)
        return nullptr;
    for (const AttachedEffectPtr& effect : m_data->attachedEffects) {
        if (effect->getId() == id)
            return effect;
    }
    return nullptr;
}

const std::vector<AttachedEffectPtr>& AttachableObject::getAttachedEffects() const { return m_data ? m_data->attachedEffects : NoEffects; }

// With ignoreLuaEvent set, only onDetach is left out; the hidden count still falls and
// onEffectDetaching still runs.
void AttachableObject::clearAttachedEffects(bool ignoreLuaEvent)
{
    if (!m_data)
        return;
    // The walk goes over a list of its own: handlers may attach or detach.
    auto entries = std::move(m_data->attachedEntries);
    // Both lists are empty before the first handler runs, so an effect attached by a handler lands
    // in the fresh lists and survives this clear.
    m_data->attachedEntries.clear();
    m_data->attachedEffects.clear();
    for (const AttachedEntry& entry : entries)
        runDetachSteps(entry, !ignoreLuaEvent);
}

void AttachableObject::clearAttachedEffectsWhere(bool permanent)
{
    if (!m_data)
        return;
    std::vector<AttachedEntry> taken;
    std::vector<AttachedEntry> kept;
    // Splits the entries while keeping their order: with A and C permanent and B temporary,
    // clearing the temporary ones keeps A, C and takes B.
    for (AttachedEntry& entry : m_data->attachedEntries)
        (entry.effect->isPermanent() == permanent ? taken : kept).push_back(std::move(entry));
    m_data->attachedEntries = std::move(kept);
    // Rebuilt from the kept entries, so that equal indexes name the same effect again before any
    // handler runs.
    m_data->attachedEffects.clear();
    for (const AttachedEntry& entry : m_data->attachedEntries)
        m_data->attachedEffects.push_back(entry.effect);
    for (const AttachedEntry& entry : taken)
        runDetachSteps(entry, true);
}

void AttachableObject::clearTemporaryAttachedEffects() { clearAttachedEffectsWhere(false); }

void AttachableObject::clearPermanentAttachedEffects() { clearAttachedEffectsWhere(true); }

void AttachableObject::attachParticleEffect(const std::string& name)
{
    // A name that yields no effect adds nothing and does not create the data block.
    if (ParticleEffectPtr effect = g_particles.createEffect(name))
        data().attachedParticles.push_back(std::move(effect));
}

bool AttachableObject::detachParticleEffectByName(const std::string& name)
{
    if (!m_data)
        return false;
    auto& particles = m_data->attachedParticles;
    const auto it = std::find_if(particles.begin(), particles.end(), [&](const ParticleEffectPtr& effect) {
        // An effect without a type has no name to compare and is passed over.
        return effect->getEffectType() && effect->getEffectType()->getName() == name;
    });
    if (it == particles.end())
        return false;
    particles.erase(it);
    return true;
}

void AttachableObject::clearAttachedParticlesEffect()
{
    if (m_data)
        m_data->attachedParticles.clear();
}

const std::vector<ParticleEffectPtr>& AttachableObject::getAttachedParticles() const { return m_data ? m_data->attachedParticles : NoParticles; }

// A null widget or one already on this object is ignored, a destroyed one throws, and one attached
// elsewhere is logged and left alone. These checks come before any change, so a refused widget
// keeps its parent and its draggable state.
void AttachableObject::attachWidget(const UIWidgetPtr& widget)
{
    if (!widget || hasAttachedWidget(widget))
        return;
    // A destroyed widget's on-destroy callback can never run: listed, it
    // would never leave this object or the map's table again.
    if (widget->isDestroyed())
        throw stdext::exception(fmt::format("Failed to attach widget {}, this widget was destroyed.", stdext::excerpt(widget->getId())));
    if (g_map.isWidgetAttached(widget)) {
        g_logger.error("Failed to attach widget {}, this widget is already attached to map.", widget->getId());
        return;
    }
    widget->setDraggable(false);
    if (const UIWidgetPtr& mapWidget = g_client.getMapWidget())
        widget->setParent(mapWidget);
    // Listed here and in the map's table before onAttached fires, so that a handler can already
    // find the widget or detach it.
    data().attachedWidgets.push_back(widget);

    const auto self = std::static_pointer_cast<AttachableObject>(ownerObject());
    g_map.addAttachedWidget(widget, self);
    if (self)
        fireWidgetEvent(widget, "onAttached", self->asLuaObject());
    // The handler may have destroyed it, before its callback could be
    // registered: it leaves again at once.
    if (widget->isDestroyed()) {
        detachWidget(widget);
        return;
    }
    // Weak both ways: the owner's list already keeps the widget, and the map
    // table the owner.
    widget->addOnDestroyCallback(std::string(WidgetDestroyCallback),
                                 [owner = std::weak_ptr<AttachableObject>(self), weakWidget = std::weak_ptr<UIWidget>(widget)] {
                                     // Either side may be gone when the widget is destroyed, so
                                     // both are locked first. Without a shared owner the weak
                                     // pointer is empty from the start and the callback does
                                     // nothing.
                                     const auto o = owner.lock();
                                     const auto w = weakWidget.lock();
                                     if (o && w)
                                         o->detachWidget(w);
                                 });
}

bool AttachableObject::detachWidget(const UIWidgetPtr& widget)
{
    if (!m_data || !widget)
        return false;
    auto& widgets = m_data->attachedWidgets;
    const auto it = std::find(widgets.begin(), widgets.end(), widget);
    if (it == widgets.end())
        return false;
    // The argument may be a reference into this very list, which the erase would shift or destroy,
    // so the rest works on a copy that also keeps the widget alive.
    const UIWidgetPtr held = *it;
    widgets.erase(it);
    // Dropped before the handler runs: if the handler destroys the widget, this object is not
    // called back for it.
    held->removeOnDestroyCallback(std::string(WidgetDestroyCallback));
    if (const LuaObjectPtr owner = ownerObject())
        fireWidgetEvent(held, "onDetached", owner);
    g_map.removeAttachedWidget(held);
    return true;
}

bool AttachableObject::detachWidgetById(const std::string& id)
{
    if (!m_data)
        return false;
    auto& widgets = m_data->attachedWidgets;
    const auto it = std::find_if(widgets.begin(), widgets.end(), [&](const UIWidgetPtr& w) { return w->getId() == id; });
    if (it == widgets.end())
        return false;
    // Keeps the widget alive once the list lets go of it. By the time its handler runs it has also
    // left the map's table, so the handler can attach it to another object.
    const UIWidgetPtr held = *it;
    widgets.erase(it);
    g_map.removeAttachedWidget(held);
    held->removeOnDestroyCallback(std::string(WidgetDestroyCallback));
    if (const LuaObjectPtr owner = ownerObject())
        fireWidgetEvent(held, "onDetached", owner);
    return true;
}

UIWidgetPtr AttachableObject::getAttachedWidgetById(const std::string& id) const
{
    if (!m_data)
        return nullptr;
    for (const UIWidgetPtr& widget : m_data->attachedWidgets) {
        if (widget->getId() == id)
            return widget;
    }
    return nullptr;
}

const std::vector<UIWidgetPtr>& AttachableObject::getAttachedWidgets() const { return m_data ? m_data->attachedWidgets : NoWidgets; }

bool AttachableObject::hasAttachedWidget(const UIWidgetPtr& widget) const
{
    return m_data && std::find(m_data->attachedWidgets.begin(), m_data->attachedWidgets.end(), widget) != m_data->attachedWidgets.end();
}

void AttachableObject::clearAttachedWidgets(bool callEvent)
{
    if (!m_data || m_data->attachedWidgets.empty())
        return;
    // The walk goes over a list of its own, so a handler can attach widgets here without
    // disturbing it, and those stay attached.
    auto widgets = std::move(m_data->attachedWidgets);
    m_data->attachedWidgets.clear();
    // Null either because events are unwanted or because no shared pointer owns the object; the
    // map's table and the callbacks are tidied in both cases.
    const LuaObjectPtr owner = callEvent ? ownerObject() : nullptr;
    for (const UIWidgetPtr& widget : widgets) {
        g_map.removeAttachedWidget(widget);
        widget->removeOnDestroyCallback(std::string(WidgetDestroyCallback));
        if (owner)
            fireWidgetEvent(widget, "onDetached", owner);
    }
}

// Needs an existing data block, as do the two draw methods below: m_data is used here without a
// test.
void AttachableObject::drawListedEffects(const Point& dest, const Point& destFollowing, LightView* lightView, bool onTop)
{
    // By index and by a held reference: drawing never changes the list, but
    // nothing here may rely on that.
    for (size_t i = 0; i < m_data->attachedEffects.size(); ++i) {
        const AttachedEffectPtr effect = m_data->attachedEffects[i];
        effect->draw(effect->isFollowingOwner() ? destFollowing : dest, onTop, lightView, true);
        // A finished effect is detached through the dispatcher, because erasing it here would
        // shift the next one into its index and the walk would skip it. If it is drawn again
        // before that, a second request is queued and finds nothing left to detach.
        if (effect->getLoop() == 0) {
            if (const auto self = std::static_pointer_cast<AttachableObject>(ownerObject()))
                g_dispatcher.addEvent([self, effect] { self->detachEffect(effect); });
        }
    }
}

void AttachableObject::drawListedLights(const Point& dest, LightView* lightView)
{
    // The same walk as for the effects: the size is read anew each round, and the held reference
    // keeps the effect alive while its light is drawn.
    for (size_t i = 0; i < m_data->attachedEffects.size(); ++i) {
        const AttachedEffectPtr effect = m_data->attachedEffects[i];
        effect->drawLight(dest, lightView);
    }
}

void AttachableObject::drawListedParticles(const Point& dest)
{
    // Both early returns come before the push, so the matrix stack stays balanced on every path.
    if (m_data->attachedParticles.empty())
        return;
    DrawPool* pool = g_drawPool.getCurrentPool();
    if (!pool)
        return;
    // Particles are placed relative to their owner's point.
    pool->pushTransformMatrix();
    pool->translate(static_cast<float>(dest.x), static_cast<float>(dest.y));
    for (const ParticleEffectPtr& effect : m_data->attachedParticles)
        effect->render();
    // Without this, the owner's offset would also shift whatever is drawn into the pool next.
    pool->popTransformMatrix();
}
