#include "framework/core/application.h"

#include <fmt/format.h>

Application g_app;

namespace {

constexpr double BuildRevision = 0;

std::string compilerText()
{
#if defined(__clang__)
    return fmt::format("clang {}.{}.{}", __clang_major__, __clang_minor__, __clang_patchlevel__);
#elif defined(__GNUC__)
    return fmt::format("gcc {}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
    return "unknown";
#endif
}

const char* archText()
{
#if defined(__x86_64__)
    return "x64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "x86";
#elif defined(__arm__)
    return "arm";
#else
    return "unknown";
#endif
}

} // namespace

Application::Application() = default;

Application::~Application() = default;

std::string Application::getVersion() { return "4.x"; }
std::string Application::getBuildCompiler() { return compilerText(); }
std::string Application::getBuildDate() { return "Aug 27 2026"; }
std::string Application::getBuildRevision() { return fmt::format("{:.3f}", BuildRevision); }
std::string Application::getBuildCommit() { return "desenv"; }
std::string Application::getBuildType() { return "Release"; }
bool Application::isDevBuild() { return false; }
std::string Application::getBuildArch() { return archText(); }
std::string Application::getOs() const { return "linux"; }
