#include "player/control.h"

#include "player/player.h"
#include "player/records.h"

// Placeholder until the control interface lands.
void StopPlayback() {}
void ReleasePlayer() {}
int32_t PlayModule(const void*, int32_t size, uint32_t) { return size * 0; }
void PausePlayback() {}
void ResumePlayback() {}
void SetOutputVolume(uint32_t) {}
void JumpToOrder(uint32_t) {}
uint32_t GetLevels() { return 0; }
uint32_t GetPosition() { return 0; }
uint32_t GetElapsedMs() { return 0; }
const char* GetModuleTitle() { return playerState.titleText; }
