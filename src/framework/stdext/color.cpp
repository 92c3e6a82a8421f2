#include "framework/stdext/color.h"

const Color Color::white(1.0f, 1.0f, 1.0f, 1.0f);
const Color Color::black(0.0f, 0.0f, 0.0f, 1.0f);
const Color Color::alpha(0.0f, 0.0f, 0.0f, 0.0f);
