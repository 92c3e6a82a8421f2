/*
 * Runs other programs for the tests and hands back their exit status and output, and provides a
 * temporary directory that lives as long as its object. An ordinary run has two halves: one forks
 * the child with its output sent to a file, the other polls for its end and then reads that file,
 * so both need the same path. The terminal variant does both halves itself, because a
 * pseudo-terminal has to be drained while the child runs. One shared factor stretches the time
 * limits, and a child that outlives its limit is killed and reaped.
 */
#include "program_helpers.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

// Xlib last: its macros clash with other headers.
#include "child_environment.h"
#include "framework/platform/x11_test_display.h"

extern char** environ;

TempTree::TempTree()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zaret-program-XXXXXX").string();
    // mkdtemp overwrites the six X in place, hence the writable string rather than a literal.
    m_path = mkdtemp(pattern.data());
}

TempTree::~TempTree()
{
    // The error_code overload reports a failed removal without throwing, which in a destructor
    // would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void TempTree::write(const std::string& relative, const std::string& content) const
{
    const auto file = m_path / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

pid_t startProgram(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                   const std::map<std::string, std::string>& env, const std::filesystem::path& outputFile)
{
    const std::vector<std::string> environment = childEnvironment(env);
    // Built before the fork, so the child has little left to do but system calls until execve.
    std::vector<char*> argv = execVector(args), envp = execVector(environment);

    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(out, 2);
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        // _exit leaves out the exit handlers and stdio buffers copied from the parent. As in a
        // shell, 126 means the directory could not be entered and 127 that the program did not
        // start.
        _exit(127);
    }
    return pid;
}

int slowFactor() { return std::getenv("ZARET_E2E_SLOW") ? 4 : 1; }

ProgramResult waitProgram(pid_t pid, const std::filesystem::path& outputFile, std::chrono::seconds limit)
{
    ProgramResult result;
    const auto deadline = std::chrono::steady_clock::now() + limit * slowFactor();
    int status = 0;
    while (true) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            // A death by signal becomes 128 plus its number: SIGABRT (6) gives 134.
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child; result.status stays as constructed, since this status is not
            // copied into it.
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(outputFile, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    result.output = ss.str();
    return result;
}

ProgramResult runProgram(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                         const std::map<std::string, std::string>& env, std::chrono::seconds limit)
{
    const auto outputFile = cwd / ".program-output";
    // Keeps the shared display up for the program to connect to.
    const char* display = std::getenv("DISPLAY");
    const std::unique_ptr<xtest::TestDisplay> hold = display && *display ? std::make_unique<xtest::TestDisplay>() : nullptr;
    return waitProgram(startProgram(args, cwd, env, outputFile), outputFile, limit);
}

ProgramResult runProgramOnTerminal(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                                   const std::map<std::string, std::string>& env, std::chrono::seconds limit)
{
    const std::vector<std::string> environment = childEnvironment(env);
    std::vector<char*> argv = execVector(args), envp = execVector(environment);
    const char* display = std::getenv("DISPLAY");
    const std::unique_ptr<xtest::TestDisplay> hold = display && *display ? std::make_unique<xtest::TestDisplay>() : nullptr;

    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0)
            _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ProgramResult result;
    if (pid < 0)
        return result;
    // Read until the terminal closes (the program and its children ended)
    // or the time is up.
    const auto deadline = std::chrono::steady_clock::now() + limit * slowFactor();
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd{master, POLLIN, 0};
        // Waits in slices of 100 ms, so a silent child cannot hold the loop past the deadline.
        if (::poll(&fd, 1, 100) <= 0)
            continue;
        const ssize_t got = read(master, buffer, sizeof(buffer));
        // On Linux the read fails with EIO once the last terminal end is closed, so a negative
        // count is a normal end too.
        if (got <= 0)
            break;
        result.output.append(buffer, static_cast<size_t>(got));
    }
    int status = 0;
    bool ended = false;
    // Up to 200 waits of 10 ms, about two seconds, for the child to exit before it is killed.
    for (int wait = 0; wait < 200 && !ended; ++wait) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended) {
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // Closed only after the child is reaped: closing the master earlier would hang up its terminal
    // and could end it with SIGHUP.
    close(master);
    return result;
}
