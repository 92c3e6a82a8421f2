/*
 * Publishes the networking side of the engine to Lua: servers, connections, protocols and the two
 * message classes. registerNetworkClasses is the one entry point, and it runs a helper for each
 * class that first registers the class name and then attaches its functions. Members whose C++
 * signature already suits scripts are bound directly, while those needing other types or an extra
 * check go through small free functions that take the object by reference. Protocols and messages
 * are made by the shared object factory, servers by their own create. Nothing is kept in this
 * file, as every binding goes into g_lua.
 */
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/lua/lua_binder.h"
#include "framework/lua/lua_interface.h"
#include "framework/luaapi/framework_lua_classes.h"
#include "framework/luaapi/lua_object_factory.h"
#include "framework/net/connection.h"
#include "framework/net/input_message.h"
#include "framework/net/output_message.h"
#include "framework/net/protocol.h"
#include "framework/net/server.h"
#include "framework/stdext/exception.h"

// The engine keeps message sizes and positions in 32 bits; scripts see them
// in the widths of the API. The values never pass the 65,536-byte buffer.
namespace {

void registerServerClass()
{
    g_lua.registerClass("Server");
    // Bound as a typed function instead of through luaObjectFactory, so the script's arguments
    // reach Server::create and that function decides what comes back.
    g_lua.bindClassStaticFunction("Server", "create", &Server::create);
    g_lua.bindClassMemberFunction<Server>("close", &Server::close);
    g_lua.bindClassMemberFunction<Server>("isOpen", &Server::isOpen);
    g_lua.bindClassMemberFunction<Server>("acceptNext", &Server::acceptNext);
}

// No create is registered here, so a script cannot make a Connection by itself; it works with one
// handed to it, for instance by Protocol's getConnection.
void registerConnectionClass()
{
    g_lua.registerClass("Connection");
    // The unary plus turns the captureless lambda into a plain function pointer, a type from which
    // a template can deduce the signature. The cast makes the result signed, so a value above
    // 2147483647 reaches Lua as a negative number: 4294967295 becomes -1.
    luabinder::bindMemberAdapter<Connection>("getIp", +[](Connection& connection) { return static_cast<int32_t>(connection.getIp()); });
}

void registerProtocolClass()
{
    g_lua.registerClass("Protocol");
    // The factory is already a finished Lua function that handles the stack itself, hence
    // registerClassStaticFunction and not the typed bind call. It builds the object with no
    // arguments, so Protocol must stay default-constructible.
    g_lua.registerClassStaticFunction("Protocol", "create", luaObjectFactory<Protocol>());
    g_lua.bindClassMemberFunction<Protocol>("connect", &Protocol::connect);
    g_lua.bindClassMemberFunction<Protocol>("disconnect", &Protocol::disconnect);
    g_lua.bindClassMemberFunction<Protocol>("isConnected", &Protocol::isConnected);
    g_lua.bindClassMemberFunction<Protocol>("isConnecting", &Protocol::isConnecting);
    g_lua.bindClassMemberFunction<Protocol>("getConnection", &Protocol::getConnection);
    g_lua.bindClassMemberFunction<Protocol>("setConnection", &Protocol::setConnection);
    g_lua.bindClassMemberFunction<Protocol>("send", &Protocol::send);
    g_lua.bindClassMemberFunction<Protocol>("recv", &Protocol::recv);
    g_lua.bindClassMemberFunction<Protocol>("setXteaKey", &Protocol::setXteaKey);
    g_lua.bindClassMemberFunction<Protocol>("getXteaKey", &Protocol::getXteaKey);
    g_lua.bindClassMemberFunction<Protocol>("generateXteaKey", &Protocol::generateXteaKey);
    g_lua.bindClassMemberFunction<Protocol>("enableXteaEncryption", &Protocol::enableXteaEncryption);
    // The Lua name is spelt so; scripts call it by that name.
    g_lua.bindClassMemberFunction<Protocol>("enabledSequencedPackets", &Protocol::enabledSequencedPackets);
    g_lua.bindClassMemberFunction<Protocol>("enableChecksum", &Protocol::enableChecksum);
}

// The object comes first by reference and the script's argument follows. The types written in
// these adapters, not those of the wrapped members, set what scripts pass and receive.
void inputSetBuffer(InputMessage& message, const std::string& bytes) { message.setBuffer(bytes); }
// Returns a view that starts at the header and spans the message size, so the position reached by
// reading does not shorten it. The bytes still belong to the message, so the view must be used
// before the message is changed or destroyed.
std::string_view inputGetBuffer(InputMessage& message)
{
    return {reinterpret_cast<const char*>(message.getHeaderBuffer()), message.getMessageSize()};
}
void inputSkipBytes(InputMessage& message, uint16_t bytes) { message.skipBytes(bytes); }
// A size of zero or less decrypts nothing and reads nothing: it is refused
// like a size beyond the unread bytes.
bool inputDecryptRsa(InputMessage& message, int32_t size)
{
    // The test has to come before the cast below: as an unsigned number, -1 would turn into
    // 4294967295. The exception also lets a script tell a refused size from a decryption that
    // returned false.
    if (size <= 0)
        throw stdext::exception("InputMessage eof reached");
    return message.decryptRsa(static_cast<uint32_t>(size));
}
int32_t inputReadSize(InputMessage& message) { return static_cast<int32_t>(message.getReadSize()); }
int32_t inputUnreadSize(InputMessage& message) { return static_cast<int32_t>(message.getUnreadSize()); }
// The narrowing keeps the low 16 bits, so sizes up to 65535 come through unchanged. The read and
// unread sizes above use 32 bits and are not narrowed this way.
uint16_t inputMessageSize(InputMessage& message) { return static_cast<uint16_t>(message.getMessageSize()); }

void registerInputMessageClass()
{
    g_lua.registerClass("InputMessage");
    // A created message has been given no data yet; a script supplies the bytes with setBuffer
    // before it reads.
    g_lua.registerClassStaticFunction("InputMessage", "create", luaObjectFactory<InputMessage>());
    luabinder::bindMemberAdapter<InputMessage>("setBuffer", &inputSetBuffer);
    luabinder::bindMemberAdapter<InputMessage>("getBuffer", &inputGetBuffer);
    luabinder::bindMemberAdapter<InputMessage>("skipBytes", &inputSkipBytes);
    g_lua.bindClassMemberFunction<InputMessage>("getU8", &InputMessage::getU8);
    g_lua.bindClassMemberFunction<InputMessage>("getU16", &InputMessage::getU16);
    g_lua.bindClassMemberFunction<InputMessage>("getU32", &InputMessage::getU32);
    g_lua.bindClassMemberFunction<InputMessage>("getU64", &InputMessage::getU64);
    g_lua.bindClassMemberFunction<InputMessage>("getString", &InputMessage::getString);
    g_lua.bindClassMemberFunction<InputMessage>("peekU8", &InputMessage::peekU8);
    g_lua.bindClassMemberFunction<InputMessage>("peekU16", &InputMessage::peekU16);
    g_lua.bindClassMemberFunction<InputMessage>("peekU32", &InputMessage::peekU32);
    g_lua.bindClassMemberFunction<InputMessage>("peekU64", &InputMessage::peekU64);
    // Bound to the adapter so that a signed size from a script is checked before it becomes
    // unsigned; binding the member directly would bypass that check.
    luabinder::bindMemberAdapter<InputMessage>("decryptRsa", &inputDecryptRsa);
    luabinder::bindMemberAdapter<InputMessage>("getReadSize", &inputReadSize);
    luabinder::bindMemberAdapter<InputMessage>("getUnreadSize", &inputUnreadSize);
    luabinder::bindMemberAdapter<InputMessage>("getMessageSize", &inputMessageSize);
    g_lua.bindClassMemberFunction<InputMessage>("eof", &InputMessage::eof);
}

void outputSetBuffer(OutputMessage& message, const std::string& bytes) { message.setBuffer(bytes); }
std::string_view outputGetBuffer(OutputMessage& message)
{
    // The length is passed explicitly, so zero bytes inside the message do not cut the result
    // short, as they would if the pointer were read as a C string.
    return {reinterpret_cast<const char*>(message.getHeaderBuffer()), message.getMessageSize()};
}
uint16_t outputMessageSize(OutputMessage& message) { return static_cast<uint16_t>(message.getMessageSize()); }
void outputSetMessageSize(OutputMessage& message, uint16_t size) { message.setMessageSize(size); }
uint16_t outputWritePos(OutputMessage& message) { return static_cast<uint16_t>(message.getWritePos()); }
// Position and size are separate values with separate setters, and this adapter changes the
// position alone. A script that moves it and needs another size must also call setMessageSize.
void outputSetWritePos(OutputMessage& message, uint16_t position) { message.setWritePos(position); }

void registerOutputMessageClass()
{
    g_lua.registerClass("OutputMessage");
    g_lua.registerClassStaticFunction("OutputMessage", "create", luaObjectFactory<OutputMessage>());
    luabinder::bindMemberAdapter<OutputMessage>("setBuffer", &outputSetBuffer);
    luabinder::bindMemberAdapter<OutputMessage>("getBuffer", &outputGetBuffer);
    g_lua.bindClassMemberFunction<OutputMessage>("reset", &OutputMessage::reset);
    g_lua.bindClassMemberFunction<OutputMessage>("addU8", &OutputMessage::addU8);
    g_lua.bindClassMemberFunction<OutputMessage>("addU16", &OutputMessage::addU16);
    g_lua.bindClassMemberFunction<OutputMessage>("addU32", &OutputMessage::addU32);
    g_lua.bindClassMemberFunction<OutputMessage>("addU64", &OutputMessage::addU64);
    g_lua.bindClassMemberFunction<OutputMessage>("addString", &OutputMessage::addString);
    g_lua.bindClassMemberFunction<OutputMessage>("addBytes", &OutputMessage::addBytes);
    g_lua.bindClassMemberFunction<OutputMessage>("addPaddingBytes", &OutputMessage::addPaddingBytes);
    g_lua.bindClassMemberFunction<OutputMessage>("encryptRsa", &OutputMessage::encryptRsa);
    luabinder::bindMemberAdapter<OutputMessage>("getMessageSize", &outputMessageSize);
    luabinder::bindMemberAdapter<OutputMessage>("setMessageSize", &outputSetMessageSize);
    luabinder::bindMemberAdapter<OutputMessage>("getWritePos", &outputWritePos);
    luabinder::bindMemberAdapter<OutputMessage>("setWritePos", &outputSetWritePos);
}

} // namespace

// Has external linkage so that start-up code can call it, while the helpers stay private to this
// file. Each helper registers its own class before binding to it, so keep that order inside a
// helper when adding a class.
void registerNetworkClasses()
{
    registerServerClass();
    registerConnectionClass();
    registerProtocolClass();
    registerInputMessageClass();
    registerOutputMessageClass();
}
