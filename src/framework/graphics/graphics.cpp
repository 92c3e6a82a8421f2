#include "framework/graphics/graphics.h"

Graphics g_graphics;

void Graphics::init() {}

void Graphics::terminate() {}

void Graphics::resize(const Size& size) { m_viewport = size; }
