#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "client/things/shared_slot.h"
#include "framework/stdext/size.h"

class Image;
using ImagePtr = std::shared_ptr<Image>;

// One 384 x 384 sheet of the newer data set, decoded on first use.
class SpriteSheet
{
public:
    static constexpr int SIZE = 384;
    static constexpr size_t BYTES = static_cast<size_t>(SIZE) * SIZE * 4;

    SpriteSheet(int first, int last, int layoutIndex, std::string fileName)
        : firstId(first), lastId(last), layout(layoutIndex), file(std::move(fileName))
    {}

    Size getSpriteSize() const;
    int getSpritesPerSheet() const;
    // Null until loaded; complete once the state reads 2 (acquire).
    const uint8_t* getPixels() const { return state.load(std::memory_order_acquire) == 2 ? pixels.get() : nullptr; }

    int firstId = 0;
    int lastId = 0;
    int layout = 0;
    std::atomic<int> state{0};
    std::unique_ptr<uint8_t[]> pixels;
    std::string file;
};
using SpriteSheetPtr = std::shared_ptr<SpriteSheet>;

// The sheet list with the directory its files are in. Published whole and
// never changed after: the texture builds that worker threads run read the
// list they took while the Lua thread loads another.
struct SpriteSheetStore
{
    std::vector<SpriteSheetPtr> sheets;
    // Ascending ranges that do not overlap, as catalogues list them: a
    // lookup then halves the list instead of walking thousands of sheets.
    bool ordered = true;
    std::string path;
};

// Lookups and sheet loads from any thread; the list is replaced on the Lua
// thread.
class SpriteAppearances
{
public:
    void init() {}
    // The sheets go; the directory stays for those added next.
    void unload();

    void setPath(std::string path);
    std::string getPath() const;
    void addSpriteSheet(SpriteSheetPtr sheet);
    // The whole list at once, as a catalogue gives it.
    void setSpriteSheets(std::string path, std::vector<SpriteSheetPtr> sheets);
    std::vector<SpriteSheetPtr> getSheets() const;

    SpriteSheetPtr getSheetBySpriteId(int id, bool& busy, bool load = true);
    [[nodiscard]] bool loadSpriteSheet(const SpriteSheetPtr& sheet);
    ImagePtr getSpriteImage(int id, bool& busy);
    void saveSpriteToFile(int id, const std::string& file);
    void saveSheetToFileBySprite(int id, const std::string& file);

private:
    std::shared_ptr<const SpriteSheetStore> store() const;
    void publish(std::string path, std::vector<SpriteSheetPtr> sheets);
    [[nodiscard]] static bool loadSheetFrom(const std::string& path, const SpriteSheetPtr& sheet);

    SharedSlot<const SpriteSheetStore> m_store;
};

extern SpriteAppearances g_spriteAppearances;
