// The sound device and the playback thread.
#pragma once

// Writes the first 4096 bytes of the mix buffer to the open device, if any.
void WriteBufferToDevice();
