#!/usr/bin/env python3
"""The shared library from another language: Python's ctypes loads it, opens
a module from bytes and renders its first second, which must be the first
second of `modplay --raw`.

    ctypes_render.py LIBMODPLAYER.so SONG.xm EXPECTED.raw
"""
import ctypes
import sys

FRAMES = 48000  # one second
PLAY_FROM_MEMORY, PLAY_NO_LOOP = 1, 8


def main(library_path, song_path, expected_path):
    player = ctypes.CDLL(library_path)
    player.OpenModule.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint32]
    player.OpenModule.restype = ctypes.c_int32
    player.RenderFrames.argtypes = [ctypes.POINTER(ctypes.c_int16), ctypes.c_uint32]
    player.RenderFrames.restype = ctypes.c_uint32
    player.GetLoadError.restype = ctypes.c_char_p
    player.GetModuleTitle.restype = ctypes.c_char_p
    player.PlayModule.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint32]

    with open(song_path, "rb") as song:
        image = song.read()
    if player.OpenModule(image, len(image), PLAY_FROM_MEMORY | PLAY_NO_LOOP) == 0:
        sys.exit("ctypes_render: the module did not open: " + player.GetLoadError().decode())
    frames = (ctypes.c_int16 * (2 * FRAMES))()
    rendered = player.RenderFrames(frames, FRAMES)
    title = player.GetModuleTitle().decode(errors="replace")
    player.PlayModule(None, 0, 0)
    with open(expected_path, "rb") as expected:
        wanted = expected.read(4 * FRAMES)
    if rendered != FRAMES or bytes(frames) != wanted:
        sys.exit("ctypes_render: the first second differs from modplay --raw (%d frames)" % rendered)
    print("ctypes_render: %r, one second as modplay --raw" % title.rstrip())


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
