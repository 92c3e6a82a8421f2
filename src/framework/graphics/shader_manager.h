#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

#include <absl/container/flat_hash_map.h>

#include "framework/graphics/painter_shader_program.h"

// The named programs scripts make for special effects. Script calls arrive
// on the logic thread; every creation, set-up and clearing step is posted to
// the main thread (run at once when the caller is the main thread). Lookups
// run on the caller's thread; the tables are locked, since the main thread's
// tasks change them meanwhile.
class ShaderManager
{
public:
    // Ids are 8 bits wide and 0 means none.
    static constexpr size_t MaxShaders = 255;

    void createShader(const std::string& name, bool useFramebuffer);
    // The file is resolved against the calling script's directory here.
    void createFragmentShader(const std::string& name, const std::string& file, bool useFramebuffer);
    void createFragmentShaderFromCode(const std::string& name, const std::string& code, bool useFramebuffer);
    void setupMapShader(const std::string& name);
    void setupTextShader(const std::string& name);
    void setupItemShader(const std::string& name);
    void setupOutfitShader(const std::string& name);
    void setupMountShader(const std::string& name);
    void addMultiTexture(const std::string& name, const std::string& file);

    // Null when absent.
    PainterShaderProgramPtr getShader(const std::string& name) const;
    // Null for 0 and for ids past the list.
    PainterShaderProgramPtr getShaderById(uint32_t id) const;
    // The first program of a name stays; past MaxShaders nothing is added.
    void registerShader(const std::string& name, const PainterShaderProgramPtr& program);
    // Posted; the programs die with their last holder.
    void clear();
    // Client teardown at exit: the same, at once.
    void terminate();

private:
    // The program of that name, on the main thread, for a set-up step.
    void withShader(const std::string& name, std::function<void(PainterShaderProgram&)> step);
    void clearNow();

    mutable std::shared_mutex m_mutex;
    absl::flat_hash_map<std::string, PainterShaderProgramPtr> m_shaders;
    std::vector<PainterShaderProgramPtr> m_shaderList;
};

extern ShaderManager g_shaders;
