/*
 * Opens a SPR or CWM sprite file and decodes single sprites from it by id. Loading reads the
 * header into members, and publish copies them with the file handles into a store that replaces
 * the last one whole, so the members must be set before it. getSpriteImageAny takes the store,
 * claims one of its handles through an atomic state, lets the reader for the format decode and
 * gives the handle back; a handle in use is reported as busy, not waited for. When sprite sheets
 * are in use, requests go to g_spriteAppearances instead.
 */
#include "client/things/sprite_manager.h"

#include <algorithm>
#include <cstring>

#include "client/game/client_version.h"
#include "client/game/game.h"
#include "client/game/game_config.h"
#include "client/things/sprite_appearances.h"
#include "framework/core/file_stream.h"
#include "framework/core/globals.h"
#include "framework/core/graphical_application.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/core/worker_pool.h"
#include "framework/graphics/image.h"
#include "framework/lua/lua_callouts.h"
#include "framework/lua/lua_interface.h"
#include "framework/stdext/exception.h"
#include "framework/stdext/thread.h"

SpriteManager g_sprites;

namespace {

// Shared CWM images a handle keeps: a few, within this many bytes (room for
// two of the largest sprite sheets in use); the most recent is always kept.
constexpr size_t MaxSharedImages = 4;
constexpr size_t MaxSharedImageBytes = size_t(128) << 20;

// Where the PNG at the start of data ends (the end of its IEND chunk), or 0
// when it is not a PNG or its IEND is not within the data.
size_t pngEnd(const uint8_t* data, size_t size)
{
    static constexpr uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size < 8 || std::memcmp(data, signature, 8) != 0)
        return 0;
    size_t pos = 8;
    // A chunk is a length, a type, its data and a checksum, so 12 bytes beyond the data: an empty
    // IEND at position 100 ends the PNG at 112. The length check below keeps pos within size, so
    // this subtraction cannot wrap.
    while (size - pos >= 12) {
        const uint32_t length = uint32_t(data[pos]) << 24 | uint32_t(data[pos + 1]) << 16 | uint32_t(data[pos + 2]) << 8 | data[pos + 3];
        if (length > size - pos - 12)
            return 0;
        const bool end = std::memcmp(data + pos + 4, "IEND", 4) == 0;
        pos += 12 + size_t(length);
        if (end)
            return pos;
    }
    return 0;
}

// Through a reader when the file is cached, else through the stream.
template<typename In>
CwmSpriteEntry readEntry(In& file)
{
    CwmSpriteEntry entry;
    entry.offset = file.getU32();
    entry.size = file.getU32();
    entry.name = file.getString();
    // The name must be a decimal number to its last character: 12 passes, 12a throws and ends the
    // whole load. A negative id is kept; the table and the lookup both cast it to unsigned, so
    // they still meet.
    size_t used = 0;
    const long value = std::stol(entry.name, &used, 10);
    if (used != entry.name.size() || value < INT32_MIN || value > INT32_MAX)
        throw std::invalid_argument("stoi");
    entry.id = static_cast<int32_t>(value);
    return entry;
}

bool usingSheets()
{
    return g_game.getProtocolVersion() >= Ksc::Version1281 && !g_game.getFeature(Ksc::GameLoadSprInsteadProtobuf);
}

// At least 1, even before the pool exists, so a handle list has a slot 0.
unsigned workerCount() { return g_asyncPool ? std::max(1u, g_asyncPool->getThreadCount()) : 1u; }

} // namespace

bool SpriteManager::loadSpr(std::string file)
{
    m_isCwm = false;
    m_loaded = false;
    m_signature = 0;
    m_spritesCount = 0;
    m_tableCount = 0;

    // The loaders get the name that was found, which their lines name.
    const std::string cwm = ResourceManager::guessFilePath(file, "cwm");
    // A CWM file wins when both kinds exist under the name.
    if (g_resources.fileExists(cwm)) {
        m_isCwm = true;
        return loadCwmFile(cwm);
    }
    const std::string spr = ResourceManager::guessFilePath(file, "spr");
    if (g_resources.fileExists(spr))
        return loadSprFile(spr);
    return false;
}

bool SpriteManager::loadSprFile(const std::string& file)
{
    try {
        HandleSet handles = openFile(file, "spr");
        FileStream& fin = *handles.front()->file;
        m_signature = fin.getU32();
        // The width of the count depends on a feature, which must be set before loading. The
        // address table starts right behind it, where m_spritesOffset points.
        m_spritesCount = g_game.getFeature(Ksc::GameExtendedSprites) ? fin.getU32() : fin.getU16();
        m_spritesOffset = fin.tell();
        m_tableCount = m_spritesCount;
        m_loaded = true;
        publish(std::move(handles));
        // Called after publish, so a script can already read sprites from it.
        g_lua.callGlobalField("g_sprites", "onLoadSpr", m_path);
        return true;
    } catch (const std::exception& e) {
        m_store.store(nullptr);
        g_logger.error("Failed to load sprites from '{}': {}", file, e.what());
        return false;
    }
}

bool SpriteManager::loadCwmFile(const std::string& file)
{
    // A failed load leaves nothing to read, as a fresh manager has.
    m_store.store(nullptr);
    m_cwmEntries.reset();
    if (g_gameConfig.getSpriteSize() <= 32) {
        g_logger.error("Change your sprite size to 64x64 or larger for CWM support '{}'", file);
        return false;
    }
    try {
        HandleSet handles = openFile(file, "cwm");
        const FileStreamPtr& fin = handles.front()->file;
        if (fin->getU8() != 1) {
            g_logger.error("Invalid CWM file version - {}", file);
            return false;
        }
        m_spritesCount = fin->getU16();
        const uint32_t count = fin->getU32();
        // The count comes from the file: an entry takes at least 10 bytes,
        // so no more can be there than the bytes left allow.
        const uint32_t left = fin->size() - fin->tell();
        auto entries = std::make_shared<CwmTable>();
        // With 1000 bytes left, room is made for at most 100 entries, however large the count is.
        entries->reserve(std::min<uint32_t>(count, left / 10));
        const auto readTable = [&](auto& in) {
            for (uint32_t i = 0; i < count; ++i) {
                // A later entry with the same id replaces the earlier one.
                CwmSpriteEntry entry = readEntry(in);
                (*entries)[static_cast<uint32_t>(entry.id)] = std::move(entry);
            }
        };
        if (fin->isCached()) {
            FileStream::Reader in = fin->reader();
            readTable(in);
            // The reader moves a position of its own. The stream has to follow it, as the offset
            // taken next is the base of the entries' data offsets.
            fin->seek(in.tell());
        } else {
            readTable(*fin);
        }
        m_spritesOffset = fin->tell();
        // Ids whose entries start at the same data may be served by one
        // decoding (whether they are one PNG is known when it is read).
        std::unordered_map<uint32_t, CwmSpriteEntry*> first;
        first.reserve(entries->size());
        // If ids 5 and 9 both start at 4096, the one met first goes into the map and the other
        // finds it and marks both. The pointers stay valid because the table gets no new entries
        // here.
        for (auto& [id, entry] : *entries) {
            const auto [it, added] = first.try_emplace(entry.offset, &entry);
            if (!added)
                it->second->shared = entry.shared = true;
        }
        if (m_spritesCount == 0) {
            g_logger.error("Failed to load sprites from '{}' - no sprites", file);
            return false;
        }
        m_cwmEntries = std::move(entries);
        m_loaded = true;
        publish(std::move(handles));
        g_lua.callGlobalField("g_sprites", "onLoadCWMSpr", m_path);
        return true;
    } catch (const std::exception& e) {
        g_logger.error("Failed to load sprites from '{}': {}", file, e.what());
        return false;
    }
}

CwmSpriteEntry SpriteManager::readCwmEntry(const FileStreamPtr& file) { return readEntry(*file); }

// A reader that already took the store can finish with it. The path and the table fields stay, so
// reload can publish the same file again.
void SpriteManager::unload()
{
    m_signature = 0;
    m_spritesCount = 0;
    m_store.store(nullptr);
}

SpriteManager::HandleSet SpriteManager::openFile(const std::string& file, const char* extension)
{
    // Set before openHandles, which opens whatever m_path names; reload relies on it later.
    m_path = ResourceManager::guessFilePath(file, extension);
    HandleSet handles = openHandles();
    if (handles.empty() || !handles.front())
        throw stdext::exception("no file handle");
    handles.front()->file->seek(0);
    return handles;
}

SpriteManager::HandleSet SpriteManager::openHandles() const
{
    const unsigned count = workerCount();
    HandleSet handles(count);
    // With multithreaded loading each slot gets a file object, and so a read position, of its own.
    // Otherwise just slot 0 is opened anew and cached, the one getSpriteImageAny uses in that
    // mode.
    if (g_app.isMultiThreadedLoading()) {
        for (auto& slot : handles)
            slot = std::make_shared<SpriteFileHandle>(g_resources.openFile(m_path));
        return handles;
    }
    if (const auto old = m_store.load()) {
        for (size_t i = 1; i < count && i < old->handles.size(); ++i)
            handles[i] = old->handles[i];
    }
    auto file = g_resources.openFile(m_path);
    file->cache();
    handles[0] = std::make_shared<SpriteFileHandle>(std::move(file));
    return handles;
}

void SpriteManager::publish(HandleSet handles)
{
    auto store = std::make_shared<Store>();
    store->handles = std::move(handles);
    store->isCwm = m_isCwm;
    store->spritesOffset = m_spritesOffset;
    store->tableCount = m_tableCount;
    store->cwmEntries = m_cwmEntries;
    // A handle can pass from one store to the next through openHandles, along with the images it
    // keeps. The new number stops images of the earlier store from being taken for this one's.
    static std::atomic<uint64_t> generations{0};
    store->generation = ++generations;
    m_store.store(std::move(store));
}

void SpriteManager::openFileHandles() { publish(openHandles()); }

void SpriteManager::reload()
{
    if (!m_path.empty())
        openFileHandles();
}

ImagePtr SpriteManager::getSpriteImageAny(int id, bool& busy)
{
    if (usingSheets())
        return g_spriteAppearances.getSpriteImage(id, busy);

    const auto store = m_store.load();
    if (!store || store->handles.empty())
        return nullptr;
    // Threads can meet in a slot: with 4 handles, thread ids 1 and 5 both get slot 1, hence the
    // claim below.
    const size_t slot = g_app.isMultiThreadedLoading() ? stdext::getThreadId() % store->handles.size() : 0;
    const SpriteFileHandlePtr handle = store->handles[slot];
    if (!handle)
        return nullptr;
    // Only 1 means in use; 0 and 2 are both free. busy tells the caller that this null is for the
    // moment and not for good.
    if (handle->state.exchange(1, std::memory_order_acquire) == 1) {
        busy = true;
        return nullptr;
    }
    // A read failure caught in the readers comes back as null, so the handle is released after a
    // broken sprite too.
    ImagePtr image = store->isCwm ? readCwmSprite(*store, *handle, id) : readSprSprite(*store, *handle->file, id);
    handle->state.store(2, std::memory_order_release);
    return image;
}

ImagePtr SpriteManager::readSprSprite(const Store& store, FileStream& fin, int id)
{
    // An id past the header's count would read sprite bytes as addresses.
    if (id <= 0 || static_cast<uint32_t>(id) > store.tableCount)
        return nullptr;
    try {
        thread_local std::vector<uint8_t> runs;
        // Byte blocks instead of typed reads: on an uncached handle each
        // read is a file call, and one block takes the place of several.
        uint8_t bytes[5];
        // Ids start at 1 and take four bytes each: with the table at 8, the address of id 3 is at
        // 16.
        fin.seek(store.spritesOffset + (static_cast<uint32_t>(id) - 1) * 4);
        if (fin.read(bytes, 1, 4) != 4)
            throw stdext::exception("read failed");
        const uint32_t address = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
        // Address 0 means the id has no sprite; this is no error and is not logged.
        if (address == 0)
            return nullptr;
        // Three bytes of colour key, then the length of the runs.
        fin.seek(address);
        if (fin.read(bytes, 1, 5) != 5)
            throw stdext::exception("read failed");
        const uint16_t n = static_cast<uint16_t>(bytes[3] | (bytes[4] << 8));
        runs.resize(n);
        if (n > 0 && fin.read(runs.data(), 1, n) != n)
            throw stdext::exception("read failed");

        const int s = g_gameConfig.getSpriteSize();
        auto image = std::make_shared<Image>(Size(s, s), 4);
        uint8_t* out = image->getPixels().data();
        const size_t total = static_cast<size_t>(4) * s * s;
        // Too short for one run header, so the sprite is wholly clear. The loop below depends on
        // this check, as it reads its first header without another.
        if (n <= 3) {
            image->setTransparentPixel(true);
            return image;
        }

        const size_t bpp = g_game.getFeature(Ksc::GameSpritesAlphaChannel) ? 4 : 3;
        size_t r = 0, p = 0, transparent = 0;
        bool alphaBelow = false;
        const uint8_t* in = runs.data();
        // Each run is a count of clear pixels, a count of coloured ones and the bytes of the
        // latter. At three bytes per pixel, 10 clear and 2 coloured move p by 40 and then 8, and r
        // by 4 + 6. Clear pixels are stepped over, not written.
        while (true) {
            const size_t t = in[r] | (in[r + 1] << 8);
            const size_t c = in[r + 2] | (in[r + 3] << 8);
            transparent += t;
            if (p + 4 * t > total)
                break;
            p += 4 * t;
            // A run that claims more colour bytes than were read ends the sprite; what is drawn so
            // far stays.
            if (r + 4 + c * bpp > n)
                break;
            // Pixels past the end of the image are dropped; the run still
            // advances by what it holds, so later runs stay aligned.
            const size_t fit = std::min(c, (total - p) / 4);
            const uint8_t* src = in + r + 4;
            if (bpp == 3) {
                for (size_t i = 0; i < fit; ++i, src += 3, p += 4) {
                    out[p] = src[0];
                    out[p + 1] = src[1];
                    out[p + 2] = src[2];
                    out[p + 3] = 255;
                }
            } else {
                for (size_t i = 0; i < fit; ++i, src += 4, p += 4) {
                    std::memcpy(out + p, src, 4);
                    alphaBelow |= src[3] != 255;
                }
            }
            r += 4 + c * bpp;
            if (p >= total || r + 4 > n)
                break;
        }
        // Pixels that no run reached count as clear: stopping at byte 4000 of the 4096 of a 32 x
        // 32 image adds 24.
        transparent += (total - p) / 4;
        if (transparent > 4 || alphaBelow)
            image->setTransparentPixel(true);
        return image;
    } catch (const std::exception& e) {
        g_logger.error("Failed to get sprite id {}: {}", id, e.what());
        return nullptr;
    }
}

// The handle's image list has no lock of its own, so the caller must hold the claim on the handle.
// Entries with data of their own bypass the list. Shared ones search it twice: by entry length,
// which saves the file read, then by the PNG's real length.
ImagePtr SpriteManager::readCwmSprite(const Store& store, SpriteFileHandle& handle, int id)
{
    if (!store.cwmEntries)
        return nullptr;
    const auto it = store.cwmEntries->find(static_cast<uint32_t>(id));
    if (it == store.cwmEntries->end())
        return nullptr;
    const CwmSpriteEntry& entry = it->second;
    auto& cache = handle.sharedImages;
    // Moves the hit to the front and keeps the order of the rest, so the least recently used image
    // is last: A B C becomes C A B.
    const auto serve = [&](auto hit) {
        std::rotate(cache.begin(), hit, hit + 1);
        return cache.front().image;
    };
    if (entry.shared) {
        // An entry as long as a kept PNG at its place holds just that PNG.
        const auto hit = std::find_if(cache.begin(), cache.end(), [&](const SpriteFileHandle::SharedImage& kept) {
            return kept.store == store.generation && kept.offset == entry.offset && kept.length == entry.size;
        });
        if (hit != cache.end())
            return serve(hit);
    }
    FileStream& fin = *handle.file;
    try {
        // Added in 64 bits, so that a large offset from the file cannot wrap around and pass the
        // size check.
        const uint64_t start = static_cast<uint64_t>(store.spritesOffset) + entry.offset;
        if (start + entry.size > fin.size())
            return nullptr;
        fin.seek(static_cast<uint32_t>(start));
        std::vector<uint8_t> data(entry.size);
        if (!data.empty() && fin.read(data.data(), 1, entry.size) != static_cast<int>(entry.size))
            return nullptr;
        if (!entry.shared)
            return Image::loadPNG(data.data(), data.size());
        // Bytes after the PNG's end are not part of it: entries at one place
        // that differ only in those are one image, decoded from the PNG alone.
        const size_t end = pngEnd(data.data(), data.size());
        const uint32_t length = end ? static_cast<uint32_t>(end) : entry.size;
        const auto hit = std::find_if(cache.begin(), cache.end(), [&](const SpriteFileHandle::SharedImage& kept) {
            return kept.store == store.generation && kept.offset == entry.offset && kept.length == length && kept.ended == (end != 0);
        });
        if (hit != cache.end())
            return serve(hit);
        ImagePtr image = Image::loadPNG(data.data(), length);
        // A null image is kept as well, so data that gave none is not decoded again while it stays
        // in the list.
        cache.insert(cache.begin(), {store.generation, entry.offset, length, end != 0, image});
        size_t bytes = image ? image->getPixels().size() : 0;
        // The newest image stays whatever its size, older ones while the sum is within the limit.
        // With 60, 50 and 30 MiB the third would make 140, so two are kept.
        size_t keep = 1;
        for (; keep < cache.size() && keep < MaxSharedImages; ++keep) {
            bytes += cache[keep].image ? cache[keep].image->getPixels().size() : 0;
            if (bytes > MaxSharedImageBytes)
                break;
        }
        cache.resize(keep);
        return image;
    } catch (const std::exception& e) {
        g_logger.error("Failed to get sprite id {}: {}", id, e.what());
        return nullptr;
    }
}
