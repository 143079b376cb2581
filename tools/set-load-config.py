#!/usr/bin/env python3
"""Points a 32-bit program's load-configuration directory at its
_load_config_used structure, which GNU ld leaves unreferenced.

    set-load-config.py PROGRAM.exe LINKER.map

The structure's address comes from the linker's map. The directory's size is
64, as the system loader expects of 32-bit programs; the structure's own Size
field carries its real length. The header's checksum is computed again, so
that the file is as a linker would have written it (a signer's
remove-signature then gives these bytes back).
"""
import re
import struct
import sys

LOAD_CONFIG_ENTRY = 10
X86_DIRECTORY_SIZE = 64
CHECKSUM_OFFSET = 64  # in the optional header


def pe_checksum(image, checksum_at):
    """The PE header checksum: 16-bit sum with carries folded, plus the length."""
    data = image[:checksum_at] + b"\0\0\0\0" + image[checksum_at + 4:]
    if len(data) % 2:
        data += b"\0"
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(image)) & 0xFFFFFFFF


def main(program, map_file):
    with open(map_file, encoding="utf-8", errors="replace") as f:
        found = re.search(r"^\s+0x([0-9a-fA-F]+)\s+_{1,2}load_config_used\s*$", f.read(), re.M)
    if not found:
        sys.exit(f"{map_file}: no __load_config_used")
    address = int(found.group(1), 16)

    with open(program, "r+b") as f:
        image = bytearray(f.read())
        pe = struct.unpack_from("<I", image, 0x3C)[0]
        if image[pe:pe + 4] != b"PE\0\0":
            sys.exit(f"{program}: not a PE file")
        optional = pe + 24
        if struct.unpack_from("<H", image, optional)[0] != 0x10B:
            sys.exit(f"{program}: not a 32-bit program")
        image_base = struct.unpack_from("<I", image, optional + 28)[0]
        directory = optional + 96 + 8 * LOAD_CONFIG_ENTRY
        struct.pack_into("<II", image, directory, address - image_base, X86_DIRECTORY_SIZE)
        checksum_at = optional + CHECKSUM_OFFSET
        struct.pack_into("<I", image, checksum_at, pe_checksum(bytes(image), checksum_at))
        f.seek(0)
        f.write(image)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
