#!/usr/bin/env python3
"""The module information from another language: Python's ctypes reads the
tracker, instrument and sample names, the order table, every cell, and
while the song renders the channel state and the note starts, and holds
them against the module's own bytes (an XM walked here, independently of
the player).

    ctypes_inspect.py LIBMODPLAYER.so SONG.xm
"""
import ctypes
import struct
import sys

PLAY_FROM_MEMORY, PLAY_NO_LOOP = 1, 8


class ModuleInfo(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint32) for name in ("format", "modFamily", "protrackerRules")] + [
        ("signature", ctypes.c_char * 8)] + [(name, ctypes.c_uint32) for name in (
            "channels", "songLength", "restartPosition", "patterns", "instruments", "samples",
            "linearFrequencies", "tempo", "bpm", "bytesRead")]


class ModuleCell(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint8) for name in ("note", "instrument", "volume", "effect", "parameter")]


class ModuleSampleInfo(ctypes.Structure):
    _fields_ = [("length", ctypes.c_uint32), ("loopStart", ctypes.c_uint32), ("loopLength", ctypes.c_uint32),
                ("loopMode", ctypes.c_uint8), ("volume", ctypes.c_uint8), ("panning", ctypes.c_uint8),
                ("finetune", ctypes.c_int8), ("relativeNote", ctypes.c_int8), ("bits", ctypes.c_uint8)]


class ChannelState(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint8) for name in ("note", "instrument", "volume", "panning")] + [
        ("frequency", ctypes.c_uint32), ("level", ctypes.c_uint32)]


class NoteStarts(ctypes.Structure):
    _fields_ = [("count", ctypes.c_uint32), ("frame", ctypes.c_uint32)]


def trimmed(raw):
    return raw.rstrip(b" \0")


def text(buffer, length):
    """The name a call copied into the buffer, as long as the call said."""
    return buffer.raw[:length]


def walk(data):
    """The XM as stored: tracker name, orders, cells by pattern, instruments."""
    u16 = lambda at: struct.unpack_from("<H", data, at)[0]
    u32 = lambda at: struct.unpack_from("<I", data, at)[0]
    song_length, channels, patterns, instruments = u16(64), u16(68), u16(70), u16(72)
    stored = {"tracker": trimmed(data[38:58]), "orders": list(data[80:80 + song_length]), "channels": channels,
              "patterns": [], "instruments": []}
    at = 60 + u32(60)
    for _ in range(patterns):
        rows, packed = u16(at + 5), u16(at + 7)
        pos, end = at + u32(at), at + u32(at) + packed
        cells = []
        for _ in range(rows * channels):
            fields = [0] * 5
            if packed and pos < end:
                first = data[pos]
                pos += 1
                if first & 0x80:
                    for f in range(5):
                        if first & (1 << f):
                            fields[f] = data[pos]
                            pos += 1
                else:
                    fields = [first] + list(data[pos:pos + 4])
                    pos += 4
            cells.append(fields)
        stored["patterns"].append((rows, cells))
        at = end
    for _ in range(instruments):
        name, samples = trimmed(data[at + 4:at + 26]), u16(at + 27)
        header = at + u32(at)
        sample_size = u32(at + 29) if samples else 0
        sample_data = header + samples * sample_size
        found = []
        for s in range(samples):
            h = header + s * sample_size
            length = u32(h) // (2 if data[h + 14] & 0x10 else 1)
            found.append((trimmed(data[h + 18:h + 40]), length, data[h + 12]))
            sample_data += u32(h)
        stored["instruments"].append((name, found))
        at = sample_data if samples else header
    return stored


def main(library_path, song_path):
    player = ctypes.CDLL(library_path)
    player.OpenModule.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint32]
    player.RenderFrames.argtypes = [ctypes.POINTER(ctypes.c_int16), ctypes.c_uint32]
    player.RenderFrames.restype = ctypes.c_uint32
    player.GetLoadError.restype = ctypes.c_char_p
    player.PlayModule.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_uint32]
    for call in ("GetTrackerName", "GetInstrumentName", "GetSampleName", "GetOrder", "GetPatternRows",
                 "GetHeardFrame", "GetSampleCount"):
        getattr(player, call).restype = ctypes.c_uint32
    with open(song_path, "rb") as song:
        data = song.read()
    stored = walk(data)
    if player.OpenModule(data, len(data), PLAY_FROM_MEMORY | PLAY_NO_LOOP) == 0:
        sys.exit("ctypes_inspect: the module did not open: " + player.GetLoadError().decode())
    problems = []
    info = ModuleInfo()
    player.GetModuleInfo(ctypes.byref(info))
    name = ctypes.create_string_buffer(23)
    if text(name, player.GetTrackerName(name)) != stored["tracker"]:
        problems.append("tracker name %r" % name.value)
    if [player.GetOrder(p) for p in range(info.songLength)] != stored["orders"]:
        problems.append("order table")
    cell = ModuleCell()
    for p, (rows, cells) in enumerate(stored["patterns"]):
        if player.GetPatternRows(p) != rows:
            problems.append("rows of pattern %d" % p)
        for i, fields in enumerate(cells):
            player.GetPatternCell(p, i // info.channels, i % info.channels, ctypes.byref(cell))
            fields[1] = fields[1] if fields[1] <= info.instruments else 0
            if [cell.note, cell.instrument, cell.volume, cell.effect, cell.parameter] != fields:
                problems.append("cell %d.%d" % (p, i))
    sample = ModuleSampleInfo()
    for i, (instrument_name, samples) in enumerate(stored["instruments"]):
        if text(name, player.GetInstrumentName(i, name)) != instrument_name:
            problems.append("instrument %d's name %r" % (i, name.value))
        if player.GetSampleCount(i) != len(samples):
            problems.append("instrument %d's sample count" % i)
        for s, (sample_name, length, volume) in enumerate(samples):
            if text(name, player.GetSampleName(i, s, name)) != sample_name:
                problems.append("sample %d.%d's name" % (i, s))
            player.GetSampleInfo(i, s, ctypes.byref(sample))
            if (sample.length, sample.volume) != (length, volume):
                problems.append("sample %d.%d's length or volume" % (i, s))
    # Playback: channels whose cells hold no note stay silent; counts never
    # fall and the latest start is always one heard already.
    with_notes = {i % info.channels for _, cells in stored["patterns"] for i, f in enumerate(cells) if 1 <= f[0] <= 96}
    frames = (ctypes.c_int16 * 2048)()
    state, starts = ChannelState(), NoteStarts()
    counts = [0] * info.channels
    handed_out = 0
    while player.RenderFrames(frames, 1024) == 1024:
        handed_out += 1024
        heard = player.GetHeardFrame()
        if heard != handed_out & 0xFFFFFFFF:
            problems.append("heard frame %d after %d" % (heard, handed_out))
        for c in range(info.channels):
            player.GetChannelState(c, ctypes.byref(state))
            player.GetChannelNoteStarts(c, ctypes.byref(starts))
            if starts.count < counts[c] or (starts.count and starts.frame > heard):
                problems.append("channel %d's note starts at %d" % (c, handed_out))
            counts[c] = starts.count
            if c not in with_notes and (starts.count or state.note):
                problems.append("a note in channel %d, which has none" % c)
            if state.instrument > info.instruments:
                problems.append("channel %d's instrument %d" % (c, state.instrument))
    player.PlayModule(None, 0, 0)
    if not sum(counts):
        problems.append("no note start heard")
    if problems:
        sys.exit("ctypes_inspect: %s: %s" % (song_path, "; ".join(problems[:10])))
    print("ctypes_inspect: %s: %d cells, %d note starts as the file says" % (
        song_path, sum(len(cells) for _, cells in stored["patterns"]), sum(counts)))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
