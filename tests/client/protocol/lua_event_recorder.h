#pragma once

#include <memory>
#include <string>
#include <vector>

class LuaObject;

// Scripts' view of game events for tests: a Lua prelude sets fields of
// g_game (or of an object) to functions that append "name(arg,arg)" to a
// list, so events travel the real call-out path. Starts the Lua state and
// the client's Lua API; stops them again when destroyed.
class LuaEventRecorder
{
public:
    LuaEventRecorder();
    ~LuaEventRecorder();

    void watchGame(const std::vector<std::string>& fields);
    // Makes the object a global of the Lua state.
    void expose(const std::string& name, const std::shared_ptr<LuaObject>& object);
    void watchObject(const std::shared_ptr<LuaObject>& object, const std::vector<std::string>& fields);

    // The events recorded since the last clear, in order.
    std::vector<std::string> events() const;
    void clear();

    // Runs a chunk of Lua; a Lua error comes back as its message, or empty.
    std::string run(const std::string& code);
    std::string eval(const std::string& expression);
};
