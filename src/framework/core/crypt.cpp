#include "framework/core/crypt.h"

Crypt g_crypt;

int Crypt::rsaGetSize() { return 0; }
bool Crypt::rsaEncrypt(uint8_t*, uint32_t) { return false; }
bool Crypt::rsaDecrypt(uint8_t*, uint32_t) { return false; }
