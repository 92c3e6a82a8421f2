/*
 * Keeps shader programs under a name and a small numeric id, and builds them in tasks for the main
 * dispatcher. A creation task compiles and links a program before it registers it; a set-up task
 * later finds it by name and binds the uniforms its kind of effect needs. A set-up call must
 * therefore follow the creation of its name, as a missing name is passed over without a message.
 * The name table and the id list change together under one lock, while lookups share it.
 */
#include "framework/graphics/shader_manager.h"

#include <mutex>

#include "framework/core/event_dispatcher.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"

ShaderManager g_shaders;

void ShaderManager::createShader(const std::string& name, bool useFramebuffer)
{
    // Name and flag are copied into the task, since the caller's string may be gone when it runs.
    // The program is registered with no shaders attached and not yet linked.
    g_mainDispatcher.addEvent([this, name, useFramebuffer] {
        auto program = std::make_shared<PainterShaderProgram>();
        program->setUseFramebuffer(useFramebuffer);
        registerShader(name, program);
    });
}

void ShaderManager::createFragmentShader(const std::string& name, const std::string& file, bool useFramebuffer)
{
    // The path is resolved while the capture is built, on the calling thread and before the task
    // is posted; the main thread could not tell which script asked.
    g_mainDispatcher.addEvent([this, name, resolved = g_resources.resolvePath(file), useFramebuffer] {
        auto program = std::make_shared<PainterShaderProgram>();
        program->setUseFramebuffer(useFramebuffer);
        const std::string path = ResourceManager::guessFilePath(resolved, "frag");
        program->addShaderFromSourceCode(Shader::Vertex, PainterShaderProgram::scriptVertexSource());
        if (!program->addShaderFromSourceFile(Shader::Fragment, path)) {
            g_logger.error("Unable to load fragment shader '{}' from source file '{}'", name, path);
            return;
        }
        // Linking comes before registration so that set-up steps can query uniform locations,
        // which GL gives only for a linked program. A program that fails here is dropped and its
        // name stays free for another try.
        if (!program->link()) {
            g_logger.error("Unable to link shader '{}' from file '{}'", name, path);
            return;
        }
        registerShader(name, program);
    });
}

void ShaderManager::createFragmentShaderFromCode(const std::string& name, const std::string& code, bool useFramebuffer)
{
    // The source text is copied into the task; apart from taking the fragment code from memory,
    // the steps are those of createFragmentShader.
    g_mainDispatcher.addEvent([this, name, code, useFramebuffer] {
        auto program = std::make_shared<PainterShaderProgram>();
        program->setUseFramebuffer(useFramebuffer);
        program->addShaderFromSourceCode(Shader::Vertex, PainterShaderProgram::scriptVertexSource());
        if (!program->addShaderFromSourceCode(Shader::Fragment, code)) {
            g_logger.error("Unable to load fragment shader '{}'", name);
            return;
        }
        if (!program->link()) {
            g_logger.error("Unable to link shader '{}'", name);
            return;
        }
        registerShader(name, program);
    });
}

void ShaderManager::withShader(const std::string& name, std::function<void(PainterShaderProgram&)> step)
{
    g_mainDispatcher.addEvent([this, name, step = std::move(step)] {
        // The lookup happens when the task runs, not when it is posted. getShader has released the
        // lock by the time the step runs, so slow GL or file work does not hold up other threads,
        // and the pointer held here keeps the program alive even if the tables are cleared.
        if (const PainterShaderProgramPtr program = getShader(name))
            step(*program);
    });
}

void ShaderManager::setupMapShader(const std::string& name)
{
    withShader(name, [](PainterShaderProgram& p) {
        p.bindUniformLocation(PainterShaderProgram::MapCenterCoordUniform, "u_MapCenterCoord");
        p.bindUniformLocation(PainterShaderProgram::MapGlobalCoordUniform, "u_MapGlobalCoord");
        p.bindUniformLocation(PainterShaderProgram::WalkOffsetUniform, "u_WalkOffset");
        p.bindUniformLocation(PainterShaderProgram::MapZoomUniform, "u_MapZoom");
    });
}

void ShaderManager::setupTextShader(const std::string& name)
{
    withShader(name, [](PainterShaderProgram& p) {
        p.bindUniformLocation(PainterShaderProgram::OffsetUniform, "u_Offset");
        p.bindUniformLocation(PainterShaderProgram::CenterUniform, "u_Center");
    });
}

void ShaderManager::setupItemShader(const std::string& name)
{
    // A slot of its own: the transform matrix keeps its location.
    withShader(name, [](PainterShaderProgram& p) { p.bindUniformLocation(PainterShaderProgram::ItemIdUniform, "u_ItemId"); });
}

void ShaderManager::setupOutfitShader(const std::string& name)
{
    withShader(name, [](PainterShaderProgram& p) { p.bindUniformLocation(PainterShaderProgram::OutfitIdUniform, "u_OutfitId"); });
}

void ShaderManager::setupMountShader(const std::string& name)
{
    withShader(name, [](PainterShaderProgram& p) { p.bindUniformLocation(PainterShaderProgram::MountIdUniform, "u_MountId"); });
}

void ShaderManager::addMultiTexture(const std::string& name, const std::string& file)
{
    // Resolved on the calling thread, for the same reason as in createFragmentShader.
    withShader(name, [resolved = g_resources.resolvePath(file)](PainterShaderProgram& p) { p.addMultiTexture(resolved); });
}

PainterShaderProgramPtr ShaderManager::getShader(const std::string& name) const
{
    std::shared_lock lock(m_mutex);
    const auto it = m_shaders.find(name);
    return it == m_shaders.end() ? nullptr : it->second;
}

PainterShaderProgramPtr ShaderManager::getShaderById(uint32_t id) const
{
    std::shared_lock lock(m_mutex);
    // Ids start at 1: id 1 is entry 0, and with two programs id 3 gives null. Zero is tested first
    // because id - 1 would wrap around.
    return id == 0 || id > m_shaderList.size() ? nullptr : m_shaderList[id - 1];
}

void ShaderManager::registerShader(const std::string& name, const PainterShaderProgramPtr& program)
{
    std::unique_lock lock(m_mutex);
    // Tested before the limit, so a repeated name is ignored without an error even when the list
    // is full.
    if (m_shaders.contains(name))
        return;
    // The 255th program gets id 255; one more would be cut to 0 in 8 bits, which means none.
    if (m_shaderList.size() >= MaxShaders) {
        g_logger.error("Unable to register shader '{}': the limit of {} shaders is reached", name, MaxShaders);
        return;
    }
    m_shaders.emplace(name, program);
    m_shaderList.push_back(program);
    // The id is the position in the list plus one, as getShaderById expects. It stays valid
    // because entries leave only all at once, in clearNow; after that, ids begin at 1 again. It is
    // set under the lock, so no lookup returns a program still waiting for its id.
    program->setId(static_cast<uint8_t>(m_shaderList.size()));
}

void ShaderManager::clear()
{
    g_mainDispatcher.addEvent([this] { clearNow(); });
}

void ShaderManager::terminate() { clearNow(); }

void ShaderManager::clearNow()
{
    // Declared outside the locked block, so programs that die here do so after the lock is
    // released and their destructors do not run under it.
    decltype(m_shaders) shaders;
    decltype(m_shaderList) list;
    {
        std::unique_lock lock(m_mutex);
        shaders.swap(m_shaders);
        list.swap(m_shaderList);
    }
}
