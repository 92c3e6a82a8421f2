// Particle files (.ksps) as modules ship them: every effect and particle
// type they declare is loaded, each effect is made and run for a few
// steps, then all of it is dropped. "spark.png" beside the file is a small
// texture; textures are never uploaded: no dispatcher takes GL work.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/graphics/particle_effect.h"
#include "framework/graphics/png_codec.h"
#include "framework/graphics/particle_manager.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string& scratch = []() -> const std::string& {
        fuzz::quietLogger();
        const std::string& dir = fuzz::startFileSystem();
        fuzz::refuseGl();
        // The texture the seeds' particles name: a 4 x 4 white square.
        const std::vector<uint8_t> pixels(4 * 4 * 4, 255);
        std::ostringstream png;
        writePNG(png, 4, 4, 4, pixels.data());
        std::ofstream(std::filesystem::path(dir) / "spark.png", std::ios::binary) << png.str();
        return dir;
    }();

    const std::filesystem::path file = std::filesystem::path(scratch) / "fuzz.ksps";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    if (g_particles.importParticle("/fuzz.ksps")) {
        std::vector<std::string> names;
        for (const auto& [name, type] : g_particles.getEffectsTypes())
            names.push_back(name);
        for (const std::string& name : names) {
            const ParticleEffectPtr effect = g_particles.createEffect(name);
            if (!effect)
                continue;
            for (int step = 0; step < 4; ++step)
                effect->update();
        }
    }
    g_particles.terminate();
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return 0;
}
