#!/usr/bin/env python3
"""Gives a Windows Installer package the package code and the times of its
source, so that one commit always gives the same bytes:

    set-msi-summary.py PACKAGE.msi PACKAGE-CODE EPOCH

The builder writes the build time as the creation and save times and a
random package code (the revision number); each is rewritten in place in the
summary information stream, at the same size.
"""
import struct
import sys
import uuid

import olefile

STREAM = "\x05SummaryInformation"
VT_LPSTR, VT_FILETIME = 30, 64
PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM = 9, 12, 13
# 100-nanosecond steps from 1601-01-01 to 1970-01-01.
EPOCH_AS_FILETIME = 116444736000000000


def properties(data):
    """(property id, offset of its typed value) for each property of the first section."""
    (section,) = struct.unpack_from("<I", data, 44)
    _, count = struct.unpack_from("<II", data, section)
    for i in range(count):
        pid, offset = struct.unpack_from("<II", data, section + 8 + 8 * i)
        yield pid, section + offset


def rewrite(data, package_code, epoch):
    data = bytearray(data)
    filetime = EPOCH_AS_FILETIME + epoch * 10_000_000
    seen = set()
    for pid, at in properties(data):
        (kind,) = struct.unpack_from("<I", data, at)
        if pid == PID_REVNUMBER and kind == VT_LPSTR:
            (length,) = struct.unpack_from("<I", data, at + 4)
            text = ("{%s}" % str(package_code).upper()).encode("ascii") + b"\0"
            if len(text) != length:
                sys.exit("set-msi-summary: the revision number is %d bytes, not %d" % (length, len(text)))
            data[at + 8 : at + 8 + length] = text
        elif pid in (PID_CREATE_DTM, PID_LASTSAVE_DTM) and kind == VT_FILETIME:
            struct.pack_into("<Q", data, at + 4, filetime)
        else:
            continue
        seen.add(pid)
    missing = {PID_REVNUMBER, PID_CREATE_DTM, PID_LASTSAVE_DTM} - seen
    if missing:
        sys.exit("set-msi-summary: no property %s in the summary information" % sorted(missing))
    return bytes(data)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[3].strip())
    path, package_code, epoch = sys.argv[1], uuid.UUID(sys.argv[2]), int(sys.argv[3])
    with olefile.OleFileIO(path, write_mode=True) as package:
        package.write_stream(STREAM, rewrite(package.openstream(STREAM).read(), package_code, epoch))


if __name__ == "__main__":
    main()
