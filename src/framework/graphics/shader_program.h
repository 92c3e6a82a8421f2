#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/graphics/shader.h"
#include "framework/lua/lua_object.h"

// A GL program linked from shaders, with a fixed table of uniform locations
// indexed by slot. Scripts hold programs; every GL call runs on the main
// thread, and a program released elsewhere has its deletion posted there.
class ShaderProgram : public LuaObject
{
public:
    static constexpr size_t MaxUniforms = 30;

    ShaderProgram();
    ~ShaderProgram() override;

    bool addShader(const ShaderPtr& shader);
    bool addShaderFromSourceCode(uint32_t shaderType, const std::string& code);
    bool addShaderFromSourceFile(uint32_t shaderType, const std::string& file);
    void removeShader(const ShaderPtr& shader);
    void removeAllShaders();
    virtual bool link();
    std::string log() const;

    // False when this program is already current, or when it does not link.
    bool bind();
    static void release();
    // The program last made current through this class; 0 for none.
    static uint32_t currentProgram() { return s_currentProgram; }

    int getAttributeLocation(const char* name) const;
    // Takes effect at the next link.
    void bindAttributeLocation(int location, const char* name);
    // -1 when the program has no active uniform of that name.
    void bindUniformLocation(int slot, const char* name);
    int getUniformLocation(int slot) const { return slot >= 0 && slot < int(MaxUniforms) ? m_uniformLocations[slot] : -1; }

    // Uploads to a slot's uniform; the program must be current.
    void setUniformValue(int slot, float value);
    void setUniformValue(int slot, float x, float y);

    bool isLinked() const { return m_linked; }
    uint32_t getProgramId() const { return m_programId; }
    // Folded into draw-state hashes; 0 once a shader was detached.
    uint64_t getIdentifier() const { return m_identifier; }
    const std::vector<ShaderPtr>& getShaders() const { return m_shaders; }

protected:
    bool m_linked = false;
    uint32_t m_programId;
    uint64_t m_identifier = 0;
    std::vector<ShaderPtr> m_shaders;
    std::array<int, MaxUniforms> m_uniformLocations;

private:
    // Main-thread state.
    static uint32_t s_currentProgram;
};

using ShaderProgramPtr = std::shared_ptr<ShaderProgram>;
