#!/usr/bin/env python3
"""The shared library from another language: Python's ctypes loads it, opens
a module from bytes and renders its first second, which must be the first
second of `modplay --raw`; then two player instances in Python's memory play
the song at once, one from its start and one a second in, and each gives
the same bytes.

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
    two_at_once(player, image, wanted)
    print("ctypes_render: %r, one second as modplay --raw, and two instances at once" % title.rstrip())


def two_at_once(player, image, wanted):
    player.modplayer_size.restype = ctypes.c_uint32
    player.modplayer_init.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
    player.modplayer_init.restype = ctypes.c_void_p
    player.modplayer_open.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint32, ctypes.c_uint32]
    player.modplayer_render.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int16), ctypes.c_uint32]
    player.modplayer_render.restype = ctypes.c_uint32
    player.modplayer_seek.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
    player.modplayer_play.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint32]
    memories = [ctypes.create_string_buffer(player.modplayer_size()) for _ in range(2)]
    players = [player.modplayer_init(memory, len(memory)) for memory in memories]
    for instance in players:
        if not instance or player.modplayer_open(instance, image, len(image), PLAY_FROM_MEMORY | PLAY_NO_LOOP, 0) == 0:
            sys.exit("ctypes_render: an instance did not open the module")
    player.modplayer_seek(players[1], 500)
    half = FRAMES // 2
    chunks = [(ctypes.c_int16 * (2 * half))() for _ in range(2)]
    for instance, chunk in zip(players, chunks):  # one call each, in turn
        if player.modplayer_render(instance, chunk, half) != half:
            sys.exit("ctypes_render: an instance rendered too little")
    for instance in players:
        player.modplayer_play(instance, None, 0, 0)
    if bytes(chunks[0]) != wanted[:4 * half] or bytes(chunks[1]) != wanted[4 * half:]:
        sys.exit("ctypes_render: two instances at once differ from modplay --raw")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
