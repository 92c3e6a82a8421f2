/*
 * Fills g_netHooks with small functions that forward to g_proxy, or to the packet player or
 * recorder passed in the call, so the network layer can reach them through the hooks alone. The
 * functions capture nothing: players and recorders come by reference and stay the caller's.
 */
#include "client/proxy/proxy_net_hooks.h"

#include "client/proxy/packet_player.h"
#include "client/proxy/packet_recorder.h"
#include "client/proxy/proxy_manager.h"

void installProxyNetHooks()
{
    g_netHooks.proxyActive = [] { return g_proxy.isActive(); };
    // The id returned here is the one sendProxyPacket and removeProxySession take later. Both
    // callbacks are moved on, as this is their last use.
    g_netHooks.addProxySession = [](uint16_t port, NetHooks::PacketCallback onPacket, NetHooks::ErrorCallback onError) {
        return g_proxy.addSession(port, std::move(onPacket), std::move(onError));
    };
    g_netHooks.sendProxyPacket = [](uint32_t session, const PacketBytesPtr& packet) { g_proxy.send(session, packet); };
    g_netHooks.removeProxySession = [](uint32_t session) { g_proxy.removeSession(session); };
    g_netHooks.startPlayer = [](PacketPlayer& player, NetHooks::PacketCallback onPacket, NetHooks::ErrorCallback onError) {
        player.start(std::move(onPacket), std::move(onError));
    };
    g_netHooks.playerSend = [](PacketPlayer& player, const std::shared_ptr<OutputMessage>& message) { player.onSend(message); };
    g_netHooks.recordOutput = [](PacketRecorder& recorder, const std::shared_ptr<OutputMessage>& message) {
        recorder.addOutputPacket(message);
    };
    g_netHooks.recordInput = [](PacketRecorder& recorder, const std::shared_ptr<InputMessage>& message) {
        recorder.addInputPacket(message);
    };
}
