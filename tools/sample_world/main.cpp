// Writes the sample world's thing types and sprites into a directory:
//   sample_world OUTPUT_DIR    -> OUTPUT_DIR/things.dat, OUTPUT_DIR/things.spr
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sample_world/sample_world.h"

namespace {

bool writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sample_world OUTPUT_DIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (const auto& [name, bytes] : {std::pair{"things.dat", sampleworld::writeThings()}, {"things.spr", sampleworld::writeSprites()}}) {
        if (!writeFile(dir / name, bytes)) {
            std::fprintf(stderr, "sample_world: cannot write %s\n", (dir / name).c_str());
            return 1;
        }
    }
    return 0;
}
