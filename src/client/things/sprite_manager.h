#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/things/shared_slot.h"

class FileStream;
class Image;
using FileStreamPtr = std::shared_ptr<FileStream>;
using ImagePtr = std::shared_ptr<Image>;

// One reader's own view of the sprite file: its own stream and read position.
struct SpriteFileHandle
{
    explicit SpriteFileHandle(FileStreamPtr f) : file(std::move(f)) {}
    FileStreamPtr file;
    // 0 fresh, 1 in use, 2 idle.
    std::atomic<uint8_t> state{0};
    // The last few images decoded from CWM data that several ids share,
    // with the place of the PNG in the file (its start and where it ends):
    // those ids are served without decoding it again. Used only by the
    // thread holding the handle.
    struct SharedImage
    {
        uint64_t store = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
        bool ended = false; // length is where the PNG's IEND ends
        ImagePtr image;
    };
    std::vector<SharedImage> sharedImages; // most recent first
};
using SpriteFileHandlePtr = std::shared_ptr<SpriteFileHandle>;

struct CwmSpriteEntry
{
    std::string name;
    uint32_t offset = 0;
    uint32_t size = 0;
    int32_t id = 0;
    // Another id's entry starts at the same data.
    bool shared = false;
};

// The sprites of the older data set: one run-length encoded SPR file or one
// CWM table of PNG images. Sprites are decoded anew on every request, from
// any thread, except that CWM ids sharing one image share its decoding;
// files are loaded on the Lua thread.
class SpriteManager
{
public:
    void init() {}
    [[nodiscard]] bool loadSpr(std::string file);
    [[nodiscard]] bool loadSprFile(const std::string& file);
    [[nodiscard]] bool loadCwmFile(const std::string& file);
    void unload();
    // Opens the handles on the loaded file anew.
    void openFileHandles();
    void reload();

    bool isLoaded() const { return m_loaded; }
    uint32_t getSprSignature() const { return m_signature; }
    int getSpritesCount() const { return static_cast<int>(m_spritesCount); }
    const std::string& getPath() const { return m_path; }

    // Sets busy when another thread holds the handle this thread maps to.
    ImagePtr getSpriteImageAny(int id, bool& busy);
    static CwmSpriteEntry readCwmEntry(const FileStreamPtr& file);

private:
    using HandleSet = std::vector<SpriteFileHandlePtr>;
    using CwmTable = std::unordered_map<uint32_t, CwmSpriteEntry>;

    // What the readers use of a loaded file, published whole and never
    // changed after: a load or a reopen on the Lua thread makes a new one,
    // so no table, header field or stream changes under a reader. Readers
    // take their own reference to it and to their handle.
    struct Store
    {
        HandleSet handles;
        bool isCwm = false;
        uint32_t spritesOffset = 0;
        // Entries of the address table: the header's count.
        uint32_t tableCount = 0;
        std::shared_ptr<const CwmTable> cwmEntries;
        // Tells the stores apart, for what a handle kept from an older one
        // remembers of it.
        uint64_t generation = 0;
    };

    // Handles on the file at m_path, the first at its start; the others are
    // kept from the published set when loading runs on one thread.
    HandleSet openHandles() const;
    HandleSet openFile(const std::string& file, const char* extension);
    void publish(HandleSet handles);
    static ImagePtr readSprSprite(const Store& store, FileStream& fin, int id);
    static ImagePtr readCwmSprite(const Store& store, SpriteFileHandle& handle, int id);

    // The loaded file as the Lua thread knows it.
    std::string m_path;
    bool m_isCwm = false;
    bool m_loaded = false;
    uint32_t m_signature = 0;
    uint32_t m_spritesCount = 0;
    uint32_t m_spritesOffset = 0;
    // Kept through unload, so that a reload reads again.
    uint32_t m_tableCount = 0;
    std::shared_ptr<const CwmTable> m_cwmEntries;
    SharedSlot<const Store> m_store;
};

extern SpriteManager g_sprites;
