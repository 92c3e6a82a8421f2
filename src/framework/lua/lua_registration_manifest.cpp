/*
 * Holds one process-wide capture that record calls append to while it is open. beginCapture
 * empties and opens it, and endCapture closes it and moves the entries out. A signature noted
 * while it is open waits there until an entry of a function kind takes it.
 */
#include "framework/lua/lua_registration_manifest.h"

#include <utility>

namespace {

struct Capture
{
    bool open = false;
    std::vector<LuaRegistration> entries;
    std::string pendingSignature;
};

Capture& capture()
{
    static Capture instance;
    return instance;
}

bool isFunctionKind(std::string_view kind) { return kind != "table" && kind != "class"; }

} // namespace

std::string LuaRegistration::key() const
{
    if (name.empty())
        return kind + " " + owner;
    return kind + " " + owner + "." + name;
}

std::string LuaRegistration::line() const
{
    std::string out = key();
    if (kind == "class")
        out += " : " + base;
    if (!signature.empty())
        out += " " + signature;
    return out;
}

namespace luamanifest {

void beginCapture()
{
    Capture& c = capture();
    c.open = true;
    c.entries.clear();
    c.pendingSignature.clear();
}

std::vector<LuaRegistration> endCapture()
{
    Capture& c = capture();
    c.open = false;
    c.pendingSignature.clear();
    // The exchange leaves an empty list behind, so a second call without a new capture returns
    // nothing.
    return std::exchange(c.entries, {});
}

bool capturing() { return capture().open; }

void noteSignature(std::string signature)
{
    if (capture().open)
        capture().pendingSignature = std::move(signature);
}

void record(std::string_view kind, std::string_view owner, std::string_view name, std::string_view base)
{
    Capture& c = capture();
    if (!c.open)
        return;
    LuaRegistration entry{std::string(kind), std::string(owner), std::string(name), std::string(base), {}};
    // Tables and classes leave a waiting signature alone. Taking it empties the slot, so after one
    // note and two function entries the second reads "raw".
    if (isFunctionKind(kind)) {
        entry.signature = c.pendingSignature.empty() ? "raw" : std::exchange(c.pendingSignature, {});
    }
    c.entries.push_back(std::move(entry));
}

} // namespace luamanifest
