// Writes the demo's data into a directory:
//   sample_world OUTPUT_DIR
//     OUTPUT_DIR/things/1098/Zaret.dat, Zaret.spr   thing types and sprites
//     OUTPUT_DIR/map/world.txt                      the map the demo server serves
//     OUTPUT_DIR/sounds/chime.ogg                   the sound the server asks for
// Each file is written under a temporary name and renamed into place, so a
// client reading the directory never sees half a file.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sample_world/sample_world.h"

namespace {

bool writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    const std::filesystem::path temporary = path.string() + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            return false;
    }
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: sample_world OUTPUT_DIR\n");
        return 2;
    }
    using namespace sampleworld;
    const std::filesystem::path dir = argv[1];
    const std::filesystem::path things = dir / "things" / std::to_string(ClientVersion);
    const std::pair<std::filesystem::path, std::string> files[] = {
        {things / "Zaret.dat", writeThings(DemoLayout)},
        {things / "Zaret.spr", writeSprites(DemoLayout)},
        {dir / "map" / "world.txt", writeMap(makeWorld())},
        {dir / "sounds" / "chime.ogg", writeChime()},
    };
    for (const auto& [path, bytes] : files) {
        if (!writeFile(path, bytes)) {
            std::fprintf(stderr, "sample_world: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
