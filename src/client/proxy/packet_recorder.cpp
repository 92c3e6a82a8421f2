#include "client/proxy/packet_recorder.h"

void PacketRecorder::addOutputPacket(const std::shared_ptr<OutputMessage>&) {}
void PacketRecorder::addInputPacket(const std::shared_ptr<InputMessage>&) {}
