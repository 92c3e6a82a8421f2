/*
 * Collects compiled shaders in a GL program, links it when needed and makes it current. Attaching
 * or detaching a shader marks the program unlinked, and the next link() or bind() links it again.
 * All programs share one record of the current program, which saves repeated GL switches; it holds
 * only while every switch goes through bind() and release(). Uniform locations are stored by slot
 * after linking and used by later uploads.
 */
#include "framework/graphics/shader_program.h"

#include <algorithm>

#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/graphics/gl_calls.h"
#include "framework/graphics/graphics.h"

uint32_t ShaderProgram::s_currentProgram = 0;

namespace {

// Spreads small program ids over 64 bits. Both steps can be undone, so different ids never share a
// result, and only id 0 gives 0.
uint64_t identifierOf(uint32_t programId)
{
    uint64_t x = programId;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return x;
}

} // namespace

ShaderProgram::ShaderProgram() : m_programId(gl::createProgram())
{
    // GL ignores uploads to location -1, so setting a slot that was never bound has no effect.
    m_uniformLocations.fill(-1);
    if (m_programId == 0)
        g_logger.fatal("Unable to create GL shader program");
}

ShaderProgram::~ShaderProgram()
{
    if (m_programId != 0 && g_graphics.isInited())
        g_mainDispatcher.addEvent([id = m_programId] { gl::deleteProgram(id); });
}

bool ShaderProgram::addShader(const ShaderPtr& shader)
{
    gl::attachShader(m_programId, shader->getShaderId());
    m_linked = false;
    // The list keeps the shader object alive for as long as it is attached.
    m_shaders.push_back(shader);
    m_identifier = identifierOf(m_programId);
    return true;
}

bool ShaderProgram::addShaderFromSourceCode(uint32_t shaderType, const std::string& code)
{
    auto shader = std::make_shared<Shader>(shaderType);
    // A shader that fails to compile is never attached, so the program stays as it was.
    if (!shader->compileSourceCode(code)) {
        g_logger.error("Failed to compile shader: {}", shader->log());
        return false;
    }
    return addShader(shader);
}

bool ShaderProgram::addShaderFromSourceFile(uint32_t shaderType, const std::string& file)
{
    auto shader = std::make_shared<Shader>(shaderType);
    if (!shader->compileSourceCodeFromFile(file)) {
        g_logger.error("Failed to compile shader: {}", shader->log());
        return false;
    }
    return addShader(shader);
}

void ShaderProgram::removeShader(const ShaderPtr& shader)
{
    const auto it = std::find(m_shaders.begin(), m_shaders.end(), shader);
    if (it == m_shaders.end())
        return;
    // Detach before erasing: removeAllShaders passes a reference to the list's own first element,
    // which no longer names this shader after the erase.
    gl::detachShader(m_programId, shader->getShaderId());
    m_shaders.erase(it);
    m_linked = false;
    m_identifier = 0;
}

void ShaderProgram::removeAllShaders()
{
    while (!m_shaders.empty())
        removeShader(m_shaders.front());
}

bool ShaderProgram::link()
{
    // Repeated calls cost nothing until the shader list changes; a failed link leaves the flag
    // false, so the next call tries again.
    if (m_linked)
        return true;
    gl::linkProgram(m_programId);
    GLint status = GL_FALSE;
    gl::getProgramiv(m_programId, GL_LINK_STATUS, &status);
    m_linked = status != GL_FALSE;
    if (!m_linked)
        g_logger.traceWarning(log());
    return m_linked;
}

std::string ShaderProgram::log() const
{
    GLint length = 0;
    gl::getProgramiv(m_programId, GL_INFO_LOG_LENGTH, &length);
    if (length <= 1)
        return {};
    std::string text(static_cast<size_t>(length), '\0');
    gl::getProgramInfoLog(m_programId, length, nullptr, text.data());
    text.resize(std::min(text.find('\0'), text.size()));
    return text;
}

bool ShaderProgram::bind()
{
    if (s_currentProgram == m_programId)
        return false;
    // If linking fails, the previous program stays current, both in GL and in the shared record.
    // True thus means that a switch took place.
    if (!m_linked && !link())
        return false;
    gl::useProgram(m_programId);
    s_currentProgram = m_programId;
    return true;
}

void ShaderProgram::release()
{
    if (s_currentProgram == 0)
        return;
    s_currentProgram = 0;
    gl::useProgram(0);
}

int ShaderProgram::getAttributeLocation(const char* name) const { return gl::getAttribLocation(m_programId, name); }

void ShaderProgram::bindAttributeLocation(int location, const char* name) { gl::bindAttribLocation(m_programId, static_cast<GLuint>(location), name); }

void ShaderProgram::bindUniformLocation(int slot, const char* name)
{
    // A slot outside the table is ignored here and reads back as -1. Call this after linking,
    // since GL has no locations to give before.
    if (slot >= 0 && slot < int(MaxUniforms))
        m_uniformLocations[slot] = gl::getUniformLocation(m_programId, name);
}

void ShaderProgram::setUniformValue(int slot, float value) { gl::uniform1f(getUniformLocation(slot), value); }

void ShaderProgram::setUniformValue(int slot, float x, float y) { gl::uniform2f(getUniformLocation(slot), x, y); }
