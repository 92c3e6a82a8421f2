/*
 * Builds a GLSL shader: the constructor makes the GL object, a compile call gives it source, and
 * log() tells why the compiler refused it. Source from a file takes the same compile path as
 * source in memory. The destructor leaves the GL deletion to the main dispatcher.
 */
#include "framework/graphics/shader.h"

#include <algorithm>
#include <string_view>

#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/gl_calls.h"
#include "framework/graphics/graphics.h"

static_assert(Shader::Vertex == GL_VERTEX_SHADER && Shader::Fragment == GL_FRAGMENT_SHADER);

namespace {

constexpr std::string_view PrecisionPrefix = "#define lowp\n#define mediump\n#define highp\n";

} // namespace

Shader::Shader(uint32_t type) : m_shaderId(gl::createShader(type)), m_shaderType(type)
{
    if (m_shaderId == 0)
        g_logger.fatal("Unable to create GL shader");
}

Shader::~Shader()
{
    if (m_shaderId == 0 || !g_graphics.isInited())
        return;
    // The id is copied because this object may be gone when the task runs.
    g_mainDispatcher.addEvent([id = m_shaderId] { gl::deleteShader(id); });
}

bool Shader::compileSourceCode(const std::string& code)
{
    std::string text;
    text.reserve(PrecisionPrefix.size() + code.size());
    text.append(PrecisionPrefix).append(code);
    gl::shaderSource(m_shaderId, text.c_str(), static_cast<GLint>(text.size()));
    gl::compileShader(m_shaderId);
    GLint status = GL_FALSE;
    gl::getShaderiv(m_shaderId, GL_COMPILE_STATUS, &status);
    return status == GL_TRUE;
}

bool Shader::compileSourceCodeFromFile(const std::string& file)
{
    std::string code;
    try {
        code = g_resources.readFileContents(file);
    } catch (const std::exception& e) {
        g_logger.error("Unable to load shader source form file '{}': {}", file, e.what());
        return false;
    }
    return compileSourceCode(code);
}

std::string Shader::log() const
{
    GLint length = 0;
    gl::getShaderiv(m_shaderId, GL_INFO_LOG_LENGTH, &length);
    // GL counts the terminating null: a length of 1 is an empty log, and "abc" reports 4 and is
    // cut back to 3 below.
    if (length <= 1)
        return {};
    std::string text(static_cast<size_t>(length), '\0');
    gl::getShaderInfoLog(m_shaderId, length, nullptr, text.data());
    text.resize(std::min(text.find('\0'), text.size()));
    return text;
}
