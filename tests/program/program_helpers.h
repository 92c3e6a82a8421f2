#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// A work directory of its own for one run of the program.
class TempTree
{
public:
    TempTree();
    ~TempTree();
    const std::filesystem::path& path() const { return m_path; }
    void write(const std::string& relative, const std::string& content) const;

private:
    std::filesystem::path m_path;
};

struct ProgramResult
{
    int status = -1; // exit code, or -1 when it did not end in time
    std::string output; // standard output and error together
};

// How many times the usual time an instrumented program gets: the test
// command's sanitizer runs set ZARET_E2E_SLOW, and their program starts and
// draws several times slower.
int slowFactor();

// Starts the program (argv[0] is the binary) in the directory with the
// environment changes (an empty value removes the variable).
pid_t startProgram(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const std::map<std::string, std::string>& env, const std::filesystem::path& outputFile);
ProgramResult waitProgram(pid_t pid, const std::filesystem::path& outputFile, std::chrono::seconds limit);
ProgramResult runProgram(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                         const std::map<std::string, std::string>& env = {}, std::chrono::seconds limit = std::chrono::seconds(30));
// The same with standard output and error on a pseudo-terminal, as from a
// terminal window; the output is what the terminal received.
ProgramResult runProgramOnTerminal(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                   const std::map<std::string, std::string>& env = {},
                                   std::chrono::seconds limit = std::chrono::seconds(30));
