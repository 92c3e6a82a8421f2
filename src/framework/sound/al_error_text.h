#pragma once

#include <string_view>

#include <AL/al.h>

// OpenAL's text for an error code. Without a current context OpenAL may give
// no text at all, and a null text must never reach the formatter.
inline std::string_view alErrorText(ALenum error)
{
    const ALchar* text = alGetString(error);
    return text ? std::string_view(text) : std::string_view("unknown OpenAL error");
}
