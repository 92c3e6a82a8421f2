#include "client/proxy/packet_player.h"

void PacketPlayer::start(PacketCallback packetCallback, ErrorCallback errorCallback)
{
    m_packetCallback = std::move(packetCallback);
    m_errorCallback = std::move(errorCallback);
}

void PacketPlayer::onSend(const std::shared_ptr<OutputMessage>&) {}
