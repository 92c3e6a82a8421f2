#pragma once

#include <cstdint>
#include <memory>
#include <string>

// One compiled GLSL vertex or fragment shader. Made and compiled on the main
// thread; it may be released on any thread, its GL deletion then runs on the
// main thread.
class Shader
{
public:
    // The GL shader types.
    static constexpr uint32_t Vertex = 0x8B31;
    static constexpr uint32_t Fragment = 0x8B30;

    explicit Shader(uint32_t type);
    ~Shader();

    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // The precision qualifiers of GLSL ES go first, defined away.
    [[nodiscard]] bool compileSourceCode(const std::string& code);
    [[nodiscard]] bool compileSourceCodeFromFile(const std::string& file);
    // The compiler's info log.
    std::string log() const;

    uint32_t getShaderId() const { return m_shaderId; }
    uint32_t getShaderType() const { return m_shaderType; }

private:
    uint32_t m_shaderId;
    uint32_t m_shaderType;
};

using ShaderPtr = std::shared_ptr<Shader>;
