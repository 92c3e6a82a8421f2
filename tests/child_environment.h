#pragma once

// What a test hands execve when it starts a program of the project.
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

// This process's environment with the changes made: a name given replaces
// the variable of that name, and an empty value removes it.
inline std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& changes)
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!changes.count(entry.substr(0, entry.find('='))))
            environment.push_back(entry);
    }
    for (const auto& [name, value] : changes)
        if (!value.empty())
            environment.push_back(name + "=" + value);
    return environment;
}

// The strings as execve takes them, ended by a null; valid while they live.
inline std::vector<char*> execVector(const std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (const std::string& s : strings)
        pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}
