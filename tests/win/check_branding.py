#!/usr/bin/python3
"""Reads a branded installer's resources back with pefile (an implementation independent of
ours) and checks them against the files and values `qiz create` was given.

usage: check_branding.py INSTALLER ICON.ico SIDE.bmp
Prints one line per failed check; exit status 0 when every check passed.
"""
import struct
import sys

import pefile

RT_BITMAP, RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 2, 3, 14, 16, 24


def resource(pe, kind, ident):
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if t.id != kind:
            continue
        for e in t.directory.entries:
            if e.id == ident:
                data = e.directory.entries[0].data.struct
                return pe.get_data(data.OffsetToData, data.Size)
    return None


def main():
    path, icon_path, bitmap_path = sys.argv[1:4]
    failures = []

    def check(what, ok):
        if not ok:
            failures.append(what)

    image = open(path, 'rb').read()
    # The stub part ends with its last section; the archive follows it.
    pe = pefile.PE(data=image, fast_load=True)
    end = max(s.PointerToRawData + s.SizeOfRawData for s in pe.sections)
    stub = pefile.PE(data=image[:end])
    check('checksum of the stub image', stub.verify_checksum())
    check('no parser warnings: %s' % stub.get_warnings(), not stub.get_warnings())
    last = max(stub.sections, key=lambda s: s.VirtualAddress)
    size = (last.VirtualAddress + max(last.Misc_VirtualSize, last.SizeOfRawData) + 0xFFF) & ~0xFFF
    check('image size', stub.OPTIONAL_HEADER.SizeOfImage == size)

    icon = open(icon_path, 'rb').read()
    count = struct.unpack_from('<H', icon, 4)[0]
    group = resource(stub, RT_GROUP_ICON, 100)
    check('icon group 100', group is not None and struct.unpack_from('<H', group, 4)[0] == count)
    for k in range(count if group else 0):
        size, offset = struct.unpack_from('<II', icon, 6 + 16 * k + 8)
        ident = struct.unpack_from('<H', group, 6 + 14 * k + 12)[0]
        check('icon image %d' % k, resource(stub, RT_ICON, ident) == icon[offset:offset + size])

    bitmap = open(bitmap_path, 'rb').read()
    check('side bitmap 101', resource(stub, RT_BITMAP, 101) == bitmap[14:])

    manifest = (resource(stub, RT_MANIFEST, 1) or b'').decode('utf-8')
    check('execution level', 'level="requireAdministrator"' in manifest)
    check('per-monitor DPI awareness', 'PerMonitorV2' in manifest)
    check('common controls 6', 'Microsoft.Windows.Common-Controls' in manifest)

    strings = {}
    for info in getattr(stub, 'FileInfo', None) or []:
        for block in info:
            for table in getattr(block, 'StringTable', []):
                strings.update(table.entries)
    check('ProductName', strings.get(b'ProductName') == b'Branded Test')
    check('CompanyName', strings.get(b'CompanyName') == b'Example Publisher')
    check('FileVersion', strings.get(b'FileVersion') == b'3.1.4.15')
    fixed = stub.VS_FIXEDFILEINFO[0] if getattr(stub, 'VS_FIXEDFILEINFO', None) else None
    check('fixed file version', fixed is not None and (fixed.FileVersionMS, fixed.FileVersionLS) == (0x30001, 0x4000F))

    for f in failures:
        print('failed:', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
