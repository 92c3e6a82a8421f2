/*
 * Finds the sheet that holds a sprite id, decodes its LZMA-packed bitmap on first use and cuts the
 * sprite out as an RGBA image. The sheet list sits in a store that is replaced whole through
 * publish, so a lookup works on the list it took even if another is published meanwhile. Loading
 * goes through the sheet's atomic state (0 not loaded, 1 being decoded, 2 ready): one thread
 * decodes while others get false at once instead of waiting. The setters read the current store
 * and publish a new one in separate steps, so they must stay on one thread.
 */
#include "client/things/sprite_appearances.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>
#include <iterator>

#include "framework/core/file_stream.h"
#include "framework/core/logger.h"
#include "framework/core/resource_manager.h"
#include "framework/graphics/image.h"
#include "framework/stdext/exception.h"

SpriteAppearances g_spriteAppearances;

namespace {

// The most a decoded sheet file may take, 589,946 bytes: it sizes the output buffer and caps the
// decoder's dictionary.
constexpr size_t BMP_BYTES = 122 + SpriteSheet::BYTES;
constexpr int ROW_BYTES = SpriteSheet::SIZE * 4;

// An index outside 0 to 35 falls back to 32 x 32. Every side given here divides 384 evenly, so a
// sheet is a grid without a remainder.
Size layoutSize(int layout)
{
    static constexpr int sides[6] = {32, 64, 96, 128, 192, 384};
    // The first eight are the small sizes; from 8 on, widths in turn with
    // their heights.
    static constexpr int widths32[8][2] = {{32, 32}, {32, 64}, {64, 32}, {64, 64}, {32, 96}, {32, 128}, {32, 192}, {32, 384}};
    if (layout < 0 || layout > 35)
        return {32, 32};
    if (layout < 8)
        return {widths32[layout][0], widths32[layout][1]};
    if (layout < 12) {
        static constexpr int h[4] = {96, 128, 192, 384};
        return {64, h[layout - 8]};
    }
    // From 12 on, six heights for each width from 96 up: layout 13 is block 0 with height index 1,
    // so 96 x 64.
    const int block = (layout - 12) / 6;
    static constexpr int h[6] = {32, 64, 96, 128, 192, 384};
    return {sides[block + 2], h[(layout - 12) % 6]};
}

} // namespace

Size SpriteSheet::getSpriteSize() const { return layoutSize(layout); }

int SpriteSheet::getSpritesPerSheet() const
{
    const Size s = getSpriteSize();
    return (SIZE / s.width()) * (SIZE / s.height());
}

namespace {

// Decides whether getSheetBySpriteId may search by halves. Ranges 1 to 144 and 144 to 200 fail, as
// they share an id; 1 to 144 and 150 to 200 pass, since gaps do no harm.
bool inOrder(const std::vector<SpriteSheetPtr>& sheets)
{
    for (size_t i = 0; i < sheets.size(); ++i) {
        if (sheets[i]->firstId > sheets[i]->lastId || (i > 0 && sheets[i]->firstId <= sheets[i - 1]->lastId))
            return false;
    }
    return true;
}

} // namespace

// Before the first publish the slot holds null; the empty store stands in, so callers need no null
// check.
std::shared_ptr<const SpriteSheetStore> SpriteAppearances::store() const
{
    static const auto empty = std::make_shared<const SpriteSheetStore>();
    auto current = m_store.load();
    return current ? current : empty;
}

void SpriteAppearances::publish(std::string path, std::vector<SpriteSheetPtr> sheets)
{
    auto next = std::make_shared<SpriteSheetStore>();
    next->ordered = inOrder(sheets);
    next->sheets = std::move(sheets);
    next->path = std::move(path);
    m_store.store(std::move(next));
}

void SpriteAppearances::unload() { publish(store()->path, {}); }

// The sheet objects are carried over with their state: those already decoded keep their pixels,
// and only later loads use the new directory.
void SpriteAppearances::setPath(std::string path) { publish(std::move(path), store()->sheets); }

std::string SpriteAppearances::getPath() const { return store()->path; }

void SpriteAppearances::addSpriteSheet(SpriteSheetPtr sheet)
{
    const auto current = store();
    std::vector<SpriteSheetPtr> sheets = current->sheets;
    sheets.push_back(std::move(sheet));
    publish(current->path, std::move(sheets));
}

void SpriteAppearances::setSpriteSheets(std::string path, std::vector<SpriteSheetPtr> sheets) { publish(std::move(path), std::move(sheets)); }

std::vector<SpriteSheetPtr> SpriteAppearances::getSheets() const { return store()->sheets; }

// busy is written only after a failed load, so the caller has to set it to false first. With load
// off the sheet comes back in whatever state it is, perhaps without pixels.
SpriteSheetPtr SpriteAppearances::getSheetBySpriteId(int id, bool& busy, bool load)
{
    if (id == 0)
        return nullptr;
    const auto current = store();
    const std::vector<SpriteSheetPtr>& sheets = current->sheets;
    auto it = sheets.end();
    if (current->ordered) {
        // Finds the first sheet that starts after the id, so the one before it is the only
        // candidate. With sheets 1 to 144 and 150 to 200, id 147 leads to the first, whose last id
        // is too low, and nothing is found.
        const auto after = std::upper_bound(sheets.begin(), sheets.end(), id, [](int v, const SpriteSheetPtr& s) { return v < s->firstId; });
        if (after != sheets.begin() && id <= (*std::prev(after))->lastId)
            it = std::prev(after);
    } else {
        it = std::find_if(sheets.begin(), sheets.end(), [id](const SpriteSheetPtr& s) { return s->firstId <= id && id <= s->lastId; });
    }
    if (it == sheets.end())
        return nullptr;
    SpriteSheetPtr sheet = *it;
    if (!load || loadSheetFrom(current->path, sheet))
        return sheet;
    busy = sheet->state.load(std::memory_order_acquire) == 1;
    return nullptr;
}

bool SpriteAppearances::loadSpriteSheet(const SpriteSheetPtr& sheet) { return loadSheetFrom(store()->path, sheet); }

bool SpriteAppearances::loadSheetFrom(const std::string& path, const SpriteSheetPtr& sheet)
{
    int state = sheet->state.load(std::memory_order_acquire);
    if (state == 1)
        return false;
    if (state == 2)
        return true;
    // Claims the sheet: the thread that swaps out a 0 decodes it and must leave 0 or 2 on every
    // way out. If another thread finished since the check above, its 2 has just been overwritten
    // and is put back, or the sheet would look busy for good.
    state = sheet->state.exchange(1, std::memory_order_acq_rel);
    if (state == 1)
        return false;
    if (state == 2) {
        sheet->state.store(2, std::memory_order_release);
        return true;
    }

    // The name is resolved by the virtual file system, which refuses ".."
    // and never leaves its search paths.
    const std::string name = path + sheet->file;
    if (sheet->file.find("..") != std::string::npos || !g_resources.fileExists(name)) {
        sheet->state.store(0, std::memory_order_release);
        return false;
    }
    try {
        const FileStreamPtr fin = g_resources.openFile(name);
        fin->cache();
        FileStream::Reader in = fin->reader();
        // The loop also consumes the first byte that is not zero, as it has to read it to stop.
        while (in.getU8() == 0) {}
        in.skip(4);
        while ((in.getU8() & 0x80) != 0) {}
        const uint8_t props = in.getU8();
        // The raw decoder reads no header, so the packed properties byte is taken apart here: 93
        // gives lc 3, lp 0 and pb 2.
        lzma_options_lzma options{};
        options.lc = props % 9;
        options.lp = (props / 9) % 5;
        options.pb = props / 45;
        // A dictionary beyond the sheet's own size holds nothing more, and
        // the decoder would allocate all the file asks for.
        options.dict_size = std::clamp<uint32_t>(in.getU32(), LZMA_DICT_SIZE_MIN, static_cast<uint32_t>(BMP_BYTES));
        in.skip(8);

        const uint32_t length = fin->size() - in.tell();
        std::vector<uint8_t> input(length);
        in.getBytes(input.data(), length);

        thread_local std::vector<uint8_t> out(BMP_BYTES);
        lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        lzma_stream stream = LZMA_STREAM_INIT;
        const lzma_ret init = lzma_raw_decoder(&stream, filters);
        if (init != LZMA_OK)
            throw stdext::exception(fmt::format("failed to initialize lzma raw decoder result: {}", static_cast<int>(init)));
        stream.next_in = input.data();
        stream.avail_in = input.size();
        stream.next_out = out.data();
        stream.avail_out = out.size();
        const lzma_ret ret = lzma_code(&stream, LZMA_RUN);
        const size_t decoded = out.size() - stream.avail_out;
        // Freed before the result is checked, as the throw below would skip it.
        lzma_end(&stream);
        if (ret != LZMA_STREAM_END)
            throw stdext::exception("LZMA decompression failed");

        // A bitmap keeps the start of its pixels at byte 10. An offset of 122 just fits, as 122 +
        // 589,824 is the whole buffer.
        uint32_t offset = 0;
        std::memcpy(&offset, out.data() + 10, 4);
        // Checked against what was decoded, not only the buffer: a short
        // stream would otherwise hand over an earlier sheet's pixels.
        if (decoded < 14 || static_cast<uint64_t>(offset) + SpriteSheet::BYTES > decoded)
            throw stdext::exception("sprite sheet image offset out of bounds");

        auto pixels = std::make_unique<uint8_t[]>(SpriteSheet::BYTES);
        const uint8_t* src = out.data() + offset;
        // Rows are stored bottom to top in blue, green, red, alpha order.
        for (int r = 0; r < SpriteSheet::SIZE; ++r) {
            const uint8_t* in = src + static_cast<size_t>(SpriteSheet::SIZE - 1 - r) * ROW_BYTES;
            uint8_t* row = pixels.get() + static_cast<size_t>(r) * ROW_BYTES;
            for (int x = 0; x < SpriteSheet::SIZE; ++x, in += 4, row += 4) {
                // Magenta is the colour key: it becomes four zero bytes, whatever alpha was
                // stored.
                if (in[2] == 255 && in[1] == 0 && in[0] == 255) {
                    std::memset(row, 0, 4);
                } else {
                    row[0] = in[2];
                    row[1] = in[1];
                    row[2] = in[0];
                    row[3] = in[3];
                }
            }
        }
        // The pixels must be in place before the 2 is stored, since getPixels hands them out as
        // soon as it reads that state.
        sheet->pixels = std::move(pixels);
        sheet->state.store(2, std::memory_order_release);
        return true;
    } catch (const std::exception& e) {
        sheet->state.store(0, std::memory_order_release);
        g_logger.error("Failed to load single sprite sheet '{}': {}", sheet->file, e.what());
        return false;
    }
}

ImagePtr SpriteAppearances::getSpriteImage(int id, bool& busy)
{
    try {
        const SpriteSheetPtr sheet = getSheetBySpriteId(id, busy, true);
        if (!sheet)
            return nullptr;
        const Size size = sheet->getSpriteSize();
        const int perRow = SpriteSheet::SIZE / size.width();
        const int perSheet = sheet->getSpritesPerSheet();
        const int offset = id - sheet->firstId;
        // A sheet's id range may be wider than the grid its layout allows, so the cell is checked
        // before pixels are copied.
        if (offset < 0 || offset >= perSheet) {
            g_logger.error("Sprite id {} is out of bounds for sheet {} (offset {}, max {})", id, sheet->file, offset, perSheet);
            return nullptr;
        }
        const int row = offset / perRow;
        const int column = offset % perRow;
        auto image = std::make_shared<Image>(size, 4);
        uint8_t* out = image->getPixels().data();
        const uint8_t* pixels = sheet->getPixels();
        const size_t lineBytes = static_cast<size_t>(size.width()) * 4;
        for (int r = 0; r < size.height(); ++r)
            std::memcpy(out + r * lineBytes, pixels + static_cast<size_t>(row * size.height() + r) * ROW_BYTES + column * lineBytes, lineBytes);
        // Counts the pixels with alpha 0; up to four of them do not make the image a transparent
        // one.
        size_t clear = 0;
        for (size_t i = 3; i < image->getPixels().size(); i += 4)
            clear += out[i] == 0;
        if (clear > 4)
            image->setTransparentPixel(true);
        return image;
    } catch (const std::exception& e) {
        g_logger.error("Failed to get sprite id {}: {}", id, e.what());
        return nullptr;
    }
}

// Writes nothing when no image comes back, which includes a sheet that another thread is decoding
// at that moment.
void SpriteAppearances::saveSpriteToFile(int id, const std::string& file)
{
    bool busy = false;
    if (const ImagePtr image = getSpriteImage(id, busy))
        image->savePNG(file);
}

void SpriteAppearances::saveSheetToFileBySprite(int id, const std::string& file)
{
    bool busy = false;
    if (const SpriteSheetPtr sheet = getSheetBySpriteId(id, busy, true)) {
        Image image(Size(SpriteSheet::SIZE, SpriteSheet::SIZE), 4, sheet->getPixels());
        image.savePNG(file);
    }
}
