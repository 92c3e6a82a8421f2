#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

class SpriteAppearances
{
public:
    void init();
    void unload()
    {
        m_sheets.clear();
        m_ordered = true;
    }

    void setPath(std::string path) { m_path = std::move(path); }
    const std::string& getPath() const { return m_path; }
    void addSpriteSheet(SpriteSheetPtr sheet)
    {
        m_ordered = m_ordered && (m_sheets.empty() || sheet->firstId > m_sheets.back()->lastId) && sheet->firstId <= sheet->lastId;
        m_sheets.push_back(std::move(sheet));
    }
    std::vector<SpriteSheetPtr>& getSheets() { return m_sheets; }

    SpriteSheetPtr getSheetBySpriteId(int id, bool& busy, bool load = true);
    bool loadSpriteSheet(const SpriteSheetPtr& sheet);
    ImagePtr getSpriteImage(int id, bool& busy);
    void saveSpriteToFile(int id, const std::string& file);
    void saveSheetToFileBySprite(int id, const std::string& file);

private:
    std::vector<SpriteSheetPtr> m_sheets;
    // Ascending ranges that do not overlap, as catalogues list them: a
    // lookup then halves the list instead of walking thousands of sheets.
    bool m_ordered = true;
    std::string m_path;
};

extern SpriteAppearances g_spriteAppearances;
