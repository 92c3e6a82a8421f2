/*
 * Formats a Position for fmt by handing its toString text to the string_view formatter.
 */
#include "client/world/position.h"

#include <fmt/format.h>

fmt::format_context::iterator fmt::formatter<Position>::format(const Position& position, fmt::format_context& ctx) const
{
    const std::string text = position.toString();
    return fmt::formatter<std::string_view>::format(std::string_view(text), ctx);
}
