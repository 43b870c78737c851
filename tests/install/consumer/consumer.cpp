// A program outside the player's tree that reaches every public operation
// through the installed header and library. It needs no sound device: every
// call below either stops an idle player or fails before opening one.
#include <modplayer/player.h>

#include <cstdio>
#include <cstring>

namespace {

int failures = 0;

void Expect(bool holds, const char* what) {
  if (!holds) {
    std::fprintf(stderr, "consumer: expected %s\n", what);
    ++failures;
  }
}

}  // namespace

int main() {
  Expect(PlayModule(nullptr, 0, 0) == 0, "the stop call of an idle player to return 0");
  Expect(PlayModule("song.xm", 0, PLAY_NO_LOOP) == 0, "a start without a source flag to fail");
  SetOutputVolume(OUTPUT_VOLUME_UNITY);
  PausePlayback();
  ResumePlayback();
  JumpToOrder(0);
  Expect(GetLevels() == 0 && GetPosition() == 0 && GetElapsedMs() == 0, "idle queries to be 0");
  Expect(GetModuleTitle() != nullptr && std::strcmp(GetModuleTitle(), "") == 0, "an empty idle title");
  if (failures == 0) std::printf("consumer: ok\n");
  return failures == 0 ? 0 : 1;
}
