/*
 * Deletes library objects through the virtual destructor, which detaches them from their
 * environment.
 */
#include "platform/rtsp/medium.h"

void Medium::close(Medium* pMedium) { delete pMedium; }
