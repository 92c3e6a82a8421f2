#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/stdext/color.h"
#include "framework/stdext/point.h"
#include "framework/stdext/size.h"

class Image;
using ImagePtr = std::shared_ptr<Image>;

struct ImageFrame
{
    ImagePtr image;
    int delay = 0; // ms
};

// Pixels in main memory, rows top to bottom, 1 to 4 bytes per pixel (RGBA
// order with 4). Never touches OpenGL, so any thread may build one; one
// thread uses it at a time.
class Image
{
public:
    Image(const Size& size, int bpp = 4, const uint8_t* pixels = nullptr);

    static ImagePtr load(const std::string& file);
    static ImagePtr loadPNG(const std::string& file);
    static ImagePtr loadPNG(const uint8_t* data, size_t size);
    static ImagePtr fromQrCode(const std::string& text, int border);

    void savePNG(const std::string& fileName);

    // The pixel operations below need 4 bytes per pixel; on another format
    // they log an error and leave the image unchanged.
    void blit(const Point& dest, const ImagePtr& other);
    void paste(const ImagePtr& other);
    void overwriteMask(const Color& maskColor, const Color& insideColor = Color::white,
                       const Color& outsideColor = Color::alpha);
    void overwrite(const Color& color);
    void fillAlpha(uint8_t value);
    bool nextMipmap();

    void flipVertically();
    void swapRedBlue();

    std::vector<uint8_t>& getPixels() { return m_pixels; }
    const std::vector<uint8_t>& getPixels() const { return m_pixels; }
    uint8_t* getPixelData() { return m_pixels.data(); }
    const Size& getSize() const { return m_size; }
    int getWidth() const { return m_size.width(); }
    int getHeight() const { return m_size.height(); }
    int getBpp() const { return m_bpp; }
    bool hasTransparentPixel() const { return m_transparentPixel; }
    void setTransparentPixel(bool value) { m_transparentPixel = value; }
    const std::vector<ImageFrame>& getFrames() const { return m_frames; }
    bool isAnimated() const { return !m_frames.empty(); }

private:
    bool requireRgba(const char* operation) const;
    void copyFrom(const Point& dest, const Image& other, bool skipTransparent);

    std::vector<uint8_t> m_pixels;
    Size m_size;
    int m_bpp;
    bool m_transparentPixel = false;
    std::vector<ImageFrame> m_frames;
};
