#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Where the packet recording of this name lives: inside the folder
// "records" of the working directory. Recording names come from scripts, so
// a name that would leave that folder (empty, rooted, with a ".." after
// normalisation, or holding a NUL) names nothing.
std::optional<std::filesystem::path> recordingPath(const std::string& name);

// The folder itself.
std::filesystem::path recordingsFolder();
