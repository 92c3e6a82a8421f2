/*
 * Exercises the Lua factories of layouts, text edits, QR codes and particles: what they accept,
 * which class and defaults the new objects report, and how they behave once used. Objects are kept
 * in Lua globals between run and eval calls, so a later check depends on the state left by earlier
 * lines of its test. Widgets created without a parent are destroyed explicitly at the end. The
 * last test calls every function it finds on ten classes with the object alone, to show that
 * missing arguments do not crash.
 */
#include <string>

#include <gtest/gtest.h>

#include "framework/graphics/particle_effect_type.h"
#include "framework/graphics/particle_manager.h"
#include "interface_lua_helpers.h"

namespace {

using LayoutClassesLuaTest = InterfaceLuaTest;

TEST_F(LayoutClassesLuaTest, LayoutFactoriesTakeOneParentAndLeaveTheWidgetAlone)
{
    // The widget's own layout is remembered so that the loop can show that create(w) records the
    // parent without installing the new layout.
    run("w = UIWidget.create() before = w:getLayout()");
    for (const char* kind : {"UIVerticalLayout", "UIHorizontalLayout", "UIGridLayout", "UIAnchorLayout"}) {
        const std::string k = kind;
        EXPECT_EQ(eval(k + ".create(w):getParentWidget() == w and w:getLayout() == before"), "true") << kind;
        EXPECT_EQ(eval(k + ".create():getParentWidget()"), "nil") << kind;
        EXPECT_EQ(eval(k + ".create(w, 'surplus'):getClassName()"), kind);
        // An object of another class counts as no parent, whereas a plain number raises a cast
        // error in the next check.
        EXPECT_EQ(eval(k + ".create(SoundSource.create()):getParentWidget()"), "nil") << kind;
        EXPECT_NE(errorOf(k + ".create, 5").find("attempt to cast a 'number' lua value to 'std::shared_ptr<UIWidget>'"), std::string::npos) << kind;
        // The colon form passes the class table as the parent.
        EXPECT_NE(errorOf(k + ".create, " + k).find("attempt to cast a 'table' lua value"), std::string::npos) << kind;
    }
    // Only this explicit setLayout puts the layout in place.
    run("l = UIVerticalLayout.create(w) w:setLayout(l)");
    EXPECT_EQ(eval("w:getLayout() == l and w:getLayout():isUIVerticalLayout()"), "true");
    run("w:destroy()");
}

TEST_F(LayoutClassesLuaTest, KindTestsAnswerForTheirOwnKindAndTheBoxBase)
{
    // The probe builds five characters in the order anchor, box, horizontal, vertical, grid, with
    // a dash for each no. A vertical layout is also a box and gives -B-V-, while a grid is not a
    // box and gives ----G.
    const char* probe = "(function(l) return (l:isUIAnchorLayout() and 'A' or '-') .. (l:isUIBoxLayout() and 'B' or '-') .. "
                        "(l:isUIHorizontalLayout() and 'H' or '-') .. (l:isUIVerticalLayout() and 'V' or '-') .. (l:isUIGridLayout() and 'G' or '-') end)";
    const struct { const char* layout; const char* kinds; } rows[] = {
        {"UIVerticalLayout.create()", "-B-V-"}, {"UIHorizontalLayout.create()", "-BH--"},
        {"UIGridLayout.create()", "----G"},     {"UIAnchorLayout.create()", "A----"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(eval(std::string(probe) + "(" + row.layout + ")"), row.kinds) << row.layout;
    EXPECT_EQ(eval("UIGridLayout.isUIGridLayout(UIGridLayout.create())"), "true");

    run("l = UIGridLayout.create()");
    EXPECT_EQ(eval("l:getNumColumns() .. ' ' .. l:getNumLines() .. ' ' .. sizetostring(l:getCellSize()) .. ' ' .. l:getCellSpacing()"), "1 0 16 16 0");
    // Disabling is counted: two disables and one enable leave 1, so updates are still off.
    run("l:disableUpdates() l:disableUpdates() l:enableUpdates()");
    EXPECT_EQ(eval("l:isUpdateDisabled()"), "true");
    // The first enable brings the count to 0 and the second must leave it there. If it fell to -1,
    // the single disable below would only return it to 0 and updates would read as on.
    run("l:enableUpdates() l:enableUpdates()");
    EXPECT_EQ(eval("l:isUpdateDisabled()"), "false");
    run("l:disableUpdates()");
    EXPECT_EQ(eval("l:isUpdateDisabled()"), "true") << "the count stayed at 0";
}

TEST_F(LayoutClassesLuaTest, WidgetFactoriesDropTheirArgumentsAndAnswerTheirEntries)
{
    for (const char* kind : {"UITextEdit", "UIQrCode", "UIParticles"}) {
        const std::string k = kind;
        // The result text is built before destroy, so the object is still intact when its class
        // and parent are read. The colon form further down passes the class table as a surplus
        // argument.
        EXPECT_EQ(eval("(function() local e = " + k + ".create(1, 'x') local r = e:getClassName() .. tostring(e:getParent()) e:destroy() return r end)()"),
                  k + "nil");
        EXPECT_EQ(eval("(function() local e = " + k + ":create() local r = e:getClassName() e:destroy() return r end)()"), k);
    }

    run("e = UITextEdit.create() e:setText('hello') e:selectAll() all = e:getSelection() e:clearSelection()");
    EXPECT_EQ(eval("all .. ' ' .. tostring(e:hasSelection())"), "hello false");
    // A negative position means the end of the text: hello has five characters, so the cursor
    // moves from 2 to 5.
    run("e:setCursorPos(2) e:setCursorPos(-1)");
    EXPECT_EQ(eval("e:getCursorPos()"), "5");
    EXPECT_EQ(eval("tostring(e:isEditable()) .. tostring(e:isSelectable()) .. tostring(e:isCursorVisible()) .. tostring(e:isMultiline()) .. tostring(e:isTextHidden())"),
              "truetruetruefalsefalse");
    // Called on nil, these getters give default values instead of raising an error.
    EXPECT_EQ(eval("sizetostring(UITextEdit.getTextVirtualSize(nil)) .. ' ' .. colortostring(UITextEdit.getSelectionColor(nil))"), "-1 -1 #ffffffff");
    run("e:destroy()");

    // The first code is saved before the second setCode replaces it. The 2 passed here is not what
    // getCodeBorder reports, which is 1.
    run("q = UIQrCode.create() q:setCode('zaret', 2) code = q:getCode() q:setCode('', 2)");
    EXPECT_EQ(eval("code .. '|' .. q:getCode() .. '|' .. q:getCodeBorder()"), "zaret||1");
    run("q:destroy()");

    run("t = ParticleEffectType.create()");
    EXPECT_EQ(eval("t:getClassName() .. '[' .. t:getName() .. t:getDescription() .. ']'"), "ParticleEffectType[]");
}

TEST_F(LayoutClassesLuaTest, ParticlesAddOnlyKnownEffectsAndTakeThemOutOfTheManager)
{
    run("p = UIParticles.create() p:addEffect('unknown')");
    EXPECT_EQ(logged("Failed to create effect 'unknown': effect type not found"), 1u);
    EXPECT_TRUE(g_particles.getEffects().empty());

    g_particles.addEffectType(std::make_shared<ParticleEffectType>("sparks"));
    // Adding the same effect twice makes two separate effects in the manager. setEffect then
    // replaces both with one, and clearEffects leaves none.
    run("p:addEffect('sparks') p:addEffect('sparks')");
    EXPECT_EQ(g_particles.getEffects().size(), 2u);
    run("p:setEffect('sparks')");
    EXPECT_EQ(g_particles.getEffects().size(), 1u);
    run("p:clearEffects()");
    EXPECT_TRUE(g_particles.getEffects().empty());
    run("p:destroy()");
}

TEST_F(LayoutClassesLuaTest, TheUIManagerBuildsWidgetClassesThroughTheirLuaFactories)
{
    // Indentation makes the three widgets children of root. The parent is nil, so the test has to
    // destroy the tree itself.
    run("root = g_ui.loadUIFromString('UIWidget\\n  id: root\\n  UITextEdit\\n    id: edit\\n  UIQrCode\\n    id: qr\\n  UIParticles\\n    id: fx\\n', nil)");
    EXPECT_EQ(eval("root:getChildById('edit'):getClassName() .. ' ' .. root:getChildById('qr'):getClassName() .. ' ' .. root:getChildById('fx'):getClassName()"),
              "UITextEdit UIQrCode UIParticles");
    // Every node of the tree reaches Lua with a class of its own.
    EXPECT_EQ(eval("#root:recursiveGetChildren()"), "3");
    run("root:destroy()");
}

TEST_F(LayoutClassesLuaTest, EveryEntryOfANewObjectOfEachFactoryClassIsSafeWithoutArguments)
{
    // Each entry of the class and of its bases, called with the new object
    // alone: missing arguments read as nil. Errors are fine, crashes are not;
    // destroy runs last.
    run(R"lua(
        called = 0
        local function entries(class)
            local names, seen = {}, {}
            local t = class
            while t do
                for name, f in pairs(t) do
                    if type(f) == 'function' and name ~= 'create' and name ~= 'destroy' and name:sub(1, 2) ~= '__' and not seen[name] then
                        seen[name] = true
                        names[#names + 1] = name
                    end
                end
                local mt = getmetatable(t)
                t = mt and type(mt.__index) == 'table' and mt.__index or nil
            end
            table.sort(names)
            return names
        end
        for _, className in ipairs({'UIWidget', 'UIVerticalLayout', 'UIHorizontalLayout', 'UIGridLayout', 'UIAnchorLayout',
                                    'UITextEdit', 'UIQrCode', 'ParticleEffectType', 'UIParticles', 'SoundSource'}) do
            local class = _G[className]
            local object = class.create()
            for _, name in ipairs(entries(class)) do
                pcall(object[name], object)
                called = called + 1
            end
            if object.destroy then object:destroy() end
        end
    )lua");
    // called goes up whether or not the pcall succeeded, so this checks how many entries were
    // tried. A name found in both a class and its base counts once per class, because seen filters
    // repeats along the __index chain.
    EXPECT_GT(std::stoi(eval("called")), 345 * 4);
}

} // namespace
