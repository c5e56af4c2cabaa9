#!/usr/bin/env python3
"""Writes a few small atom containers as seed inputs for fuzz_atom_container.

usage: make_atom_container_seeds.py OUTPUT_FOLDER
"""
import pathlib
import struct
import sys


def atom(kind, atom_id, data=b"", children=()):
    body = b"".join(children) if children else data
    return struct.pack(">I4siHHI", 20 + len(body), kind, atom_id, 0, len(children), 0) + body


def container(*children):
    return bytes(10) + struct.pack(">H", 0) + atom(b"sean", 1, children=children)


SEEDS = {
    "empty": container(),
    "one_leaf": container(atom(b"name", 1, b"Tavrel")),
    "video_setting": container(
        atom(b"vide", 1, children=(
            atom(b"sptl", 1, b"jpeg\x00\x00\x02\x00"),
            atom(b"tprl", 1, b"\x00\x00\x01\x00"),
            atom(b"drat", 1, struct.pack(">ii", 30, 0)),
        ))),
    "sound_setting": container(
        atom(b"soun", 1, children=(
            atom(b"ssct", 1, b"twos"),
            atom(b"ssrt", 1, struct.pack(">I", 44100 << 16)),
            atom(b"sssz", 1, struct.pack(">h", 16)),
            atom(b"sscc", 1, struct.pack(">h", 2)),
        ))),
    "filters": container(
        atom(b"filt", 1, children=(atom(b"what", 1, b"blur"), atom(b"parm", 1, b"\x00\x01"), atom(b"parm", 2, b""))),
        atom(b"filt", 2, children=(atom(b"what", 1, b"sepi"),)),
        atom(b"wmrk", 1, b"")),
    "nested": container(atom(b"a   ", 1, children=(atom(b"b   ", 1, children=(atom(b"c   ", 7, b"deep"),)),))),
}


def main():
    folder = pathlib.Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    for name, block in SEEDS.items():
        (folder / name).write_bytes(block)


if __name__ == "__main__":
    main()
