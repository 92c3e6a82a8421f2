#include "framework/graphics/texture.h"

#include "framework/core/stats.h"

Texture::Texture(const Size& size) : m_size(size) { ++g_stats.texturesCreated; }

Texture::~Texture() { ++g_stats.texturesDestroyed; }
