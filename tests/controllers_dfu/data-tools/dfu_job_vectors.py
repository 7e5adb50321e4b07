#!/usr/bin/env python3
"""Prints the expected command frames of the DFU job-list test (tests/controllers_dfu/dfujoblist_test.cpp).

The CRC comes from Python's binascii.crc_hqx (CRC-16/XMODEM with start 0), independent of the
program's own CRC. Run it and compare with the vectors frozen in the test when the cases change.
"""
import binascii
import struct

LOADER_MAGIC = 0xF5E6D7C8
DEADBEEF = 0xDEADBEEF


def frame(magic, command, payload):
    body = struct.pack('<IHH', magic, 8 + len(payload) + 2, command) + payload
    return body + struct.pack('<H', binascii.crc_hqx(body, 0))


def text(f):
    return ' '.join('%02X' % b for b in f)


def burn(magic, command, address, size, erase, tail):
    return frame(magic, command, struct.pack('<III', address, size, erase) + tail)


def area(code):
    return bytes([code, (~code) & 0xFF])


VECTORS = {
    'loader_0x1234': frame(LOADER_MAGIC, 0x1EE1, struct.pack('<I', 0x1234)),
    'app_0x10000_0x5000_erase_0x6000': burn(LOADER_MAGIC, 0x2DD2, 0x10000, 0x5000, 0x6000, area(0)),
    'app_erase_all_first': burn(LOADER_MAGIC, 0x2DD2, 0x10000, 0x5000, 0xFFFFFFFF, area(0)),
    'app2_0x20000_0x100_erase_0': burn(LOADER_MAGIC, 0x2DD2, 0x20000, 0x100, 0, area(0)),
    'app_0x10000_0x5000_erase_0': burn(LOADER_MAGIC, 0x2DD2, 0x10000, 0x5000, 0, area(0)),
    'app2_0x20000_0x100_erase_0x1000': burn(LOADER_MAGIC, 0x2DD2, 0x20000, 0x100, 0x1000, area(0)),
    'size_0x1001_erase_0x2000': burn(LOADER_MAGIC, 0x2DD2, 0, 0x1001, 0x2000, area(0)),
    'size_0x1000_erase_0x1000': burn(LOADER_MAGIC, 0x2DD2, 0, 0x1000, 0x1000, area(0)),
    'size_f0ffffff_kept': burn(LOADER_MAGIC, 0x2DD2, 0, 0x10, 0xF0FFFFFF, area(0)),
    'erase_all': burn(LOADER_MAGIC, 0x2DD2, 0, 0, 0xFFFFFFFF, area(0)),
    'type2_mode0': burn(LOADER_MAGIC, 0xB44B, 0x1000, 0x800, 0x1000, struct.pack('<HH', 0, 0)),
    'type2_mode3': burn(LOADER_MAGIC, 0xB44B, 0x1000, 0x800, 0x1000, struct.pack('<HH', 0, 2)),
    'type2_mode1': burn(LOADER_MAGIC, 0x2DD2, 0x1000, 0x800, 0xFFFFFFFF, area(0)),
    'type3': frame(LOADER_MAGIC, 0x3CC3, struct.pack('<I', 0x800)),
    'type4': frame(LOADER_MAGIC, 0x3CC3, struct.pack('<I', 0x900)),
    'type6': burn(LOADER_MAGIC, 0x8778, 0x3000, 0x800, 0x1000, bytes([0x00, 0xFF])),
    'type7': frame(LOADER_MAGIC, 0x9669, struct.pack('<I', 0xA00)),
    'type14': burn(LOADER_MAGIC, 0x2DD2, 0x4000, 0x10, 0x1000, area(2)),
    'type15': burn(LOADER_MAGIC, 0x2DD2, 0x5000, 0x10, 0x1000, area(3)),
    'type32': burn(LOADER_MAGIC, 0x2DD2, 0x6000, 0x10, 0x1000, area(4)),
    'type33': burn(LOADER_MAGIC, 0x2DD2, 0x7000, 0x10, 0x1000, area(0)),
    'empty_row': burn(LOADER_MAGIC, 0x2DD2, 0, 0, 0, area(0)),
    'switch_1': frame(LOADER_MAGIC, 0xE11E, struct.pack('<H', 1)),
    'switch_report': b'\x08' + frame(LOADER_MAGIC, 0xE11E, struct.pack('<H', 0)),
    'comdfu_switch_report': b'\x08' + frame(DEADBEEF, 0xE11E, struct.pack('<H', 0)),
    'reset': frame(LOADER_MAGIC, 0x7887, struct.pack('<H', 0)),
    'comdfu_loader_0x1234': frame(LOADER_MAGIC, 0x1EE1, struct.pack('<I', 0x1234)),
    'comdfu_app': burn(DEADBEEF, 0x2DD2, 0x10000, 0x5000, 0x6000, area(0)),
    'comdfu_reset': frame(DEADBEEF, 0x7887, struct.pack('<H', 0)),
    'comdfu_switch_1': frame(DEADBEEF, 0xE11E, struct.pack('<H', 1)),
}

if __name__ == '__main__':
    for name, f in VECTORS.items():
        print('{"%s", "%s"},' % (name, text(f)))
