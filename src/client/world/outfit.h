#pragma once

#include <cstdint>
#include <string>

#include "client/things/thing_category.h"
#include "framework/stdext/color.h"

// How a creature looks: the appearance it wears (a creature look type, an
// item in its place or a magic effect), four body-part colours from a fixed
// palette, addons, and the extra looks newer servers send.
class Outfit
{
public:
    // The palette: 19 hues in 7 rows of value and saturation, a grey column
    // first; every index past the table is white.
    static Color getColor(int index);

    void setHead(uint8_t head);
    void setBody(uint8_t body);
    void setLegs(uint8_t legs);
    void setFeet(uint8_t feet);
    // Back to the plain look: colours 0, no extra looks, the default shader.
    void resetClothes();

    ThingCategory getCategory() const { return m_category; }
    void setCategory(ThingCategory category) { m_category = category; }
    bool isTemporary() const { return m_temporary; }
    void setTemporary(bool temporary) { m_temporary = temporary; }
    uint16_t getId() const { return m_id; }
    void setId(uint16_t id) { m_id = id; }
    uint16_t getAuxId() const { return m_auxId; }
    void setAuxId(uint16_t auxId) { m_auxId = auxId; }
    uint16_t getMount() const { return m_mount; }
    void setMount(uint16_t mount) { m_mount = mount; }
    uint16_t getFamiliar() const { return m_familiar; }
    void setFamiliar(uint16_t familiar) { m_familiar = familiar; }
    uint16_t getWing() const { return m_wing; }
    void setWing(uint16_t wing) { m_wing = wing; }
    uint16_t getAura() const { return m_aura; }
    void setAura(uint16_t aura) { m_aura = aura; }
    uint16_t getEffect() const { return m_effect; }
    void setEffect(uint16_t effect) { m_effect = effect; }
    const std::string& getShader() const { return m_shader; }
    void setShader(std::string shader) { m_shader = std::move(shader); }
    uint8_t getHead() const { return m_head; }
    uint8_t getBody() const { return m_body; }
    uint8_t getLegs() const { return m_legs; }
    uint8_t getFeet() const { return m_feet; }
    uint8_t getAddons() const { return m_addons; }
    void setAddons(uint8_t addons) { m_addons = addons; }
    const Color& getHeadColor() const { return m_headColor; }
    const Color& getBodyColor() const { return m_bodyColor; }
    const Color& getLegsColor() const { return m_legsColor; }
    const Color& getFeetColor() const { return m_feetColor; }

private:
    ThingCategory m_category = ThingCategory::Invalid;
    bool m_temporary = false;
    uint16_t m_id = 0;
    uint16_t m_auxId = 0;
    uint16_t m_mount = 0;
    uint16_t m_familiar = 0;
    uint16_t m_wing = 0;
    uint16_t m_aura = 0;
    uint16_t m_effect = 0;
    std::string m_shader;
    uint8_t m_head = 0;
    uint8_t m_body = 0;
    uint8_t m_legs = 0;
    uint8_t m_feet = 0;
    uint8_t m_addons = 0;
    Color m_headColor = Color::white;
    Color m_bodyColor = Color::white;
    Color m_legsColor = Color::white;
    Color m_feetColor = Color::white;
};
