#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include <sys/resource.h>

// Holds the process's address space to what it uses now and a little more,
// so that any allocation past that fails instead of succeeding untouched: a
// stream that decodes under it was decoded in bounded memory.
// Sanitizers reserve terabytes of address space, so they run without it.
class AddressSpaceCap
{
public:
    explicit AddressSpaceCap(uint64_t headroom)
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        (void)headroom;
#else
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmSize:"))
                m_used = std::stoull(line.substr(7)) * 1024;
        }
        if (m_used && getrlimit(RLIMIT_AS, &m_saved) == 0) {
            rlimit capped = m_saved;
            capped.rlim_cur = m_used + headroom;
            m_active = setrlimit(RLIMIT_AS, &capped) == 0;
        }
#endif
    }
    ~AddressSpaceCap()
    {
        if (m_active)
            setrlimit(RLIMIT_AS, &m_saved);
    }
    bool active() const { return m_active; }

private:
    uint64_t m_used = 0;
    rlimit m_saved{};
    bool m_active = false;
};
