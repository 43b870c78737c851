// Plays a module image into memory, without a sound device or a thread: the
// loader through the memory source, then RenderBuffer one buffer at a time.
// The rendered 1024 frames lie at MixOutput() after each buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace offline {

// Stops anything loaded and loads the image; false when the loader rejects
// it (the player is then idle again). `loop`: go on at the restart position
// at the end of the song instead of ending.
bool Load(const uint8_t* image, size_t size, bool loop);

// Renders up to `buffers` buffers and returns how many were rendered: fewer
// when a song without looping ended (the player has then released it).
// `sink`, when given, sees each buffer's 2048 interleaved 16-bit samples.
int Render(int buffers, void (*sink)(const int16_t* samples, void* context) = nullptr,
           void* context = nullptr);

// Releases the loaded song (pool, stats, title).
void Unload();

}  // namespace offline
