#pragma once

#include <optional>
#include <string>
#include <vector>

#include "client/things/thing_category.h"

// A debugging tool for data authors: one DAT file of a client version
// written out as JSON. The start-up of an editor build runs it in place of
// the client; every build has it and its tests.
struct DatDumpOptions
{
    std::string datPath;
    // Empty: standard output.
    std::string outputPath;
    int clientVersion = 0;
    bool compact = false;
};

// Takes the dump options out of the argument list (program name first);
// nothing when no dump was asked for. Malformed options throw.
[[nodiscard]] std::optional<DatDumpOptions> parseDatDumpOptions(std::vector<std::string>& args);
// Loads the file through the thing-type manager and writes the document;
// every failure throws.
[[nodiscard]] bool writeDatJson(const DatDumpOptions& options);
std::string dumpCategoryName(ThingCategory category);

// The editor build's start-up step: the exit status when the arguments
// asked for a dump (0 written, 1 failed with the reason on standard error),
// nothing when they did not.
std::optional<int> runDatDumpFromArguments(std::vector<std::string>& args);
