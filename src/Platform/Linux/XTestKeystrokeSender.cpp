#include "Platform/Linux/XTestKeystrokeSender.h"

bool XTestKeystrokeSender::canSendPaste() { return false; }
bool XTestKeystrokeSender::sendPaste() { return false; }
