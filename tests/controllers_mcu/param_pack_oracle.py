#!/usr/bin/env python3
"""Reference packer of an MCU parameter area image, written from the format description alone.

Each input line is "TOTAL W:V W:V ..." (TOTAL the area's bit count, W a field width, V its value in
hexadecimal); each output line is the packed image in lower-case hexadecimal ("-" when empty).
A bit array of TOTAL bits, all zero; the fields in order, field bit i = bit (i mod 32) of its value at
stream offset (sum of earlier widths) + i, bits at or beyond TOTAL dropped; stream bit k is bit
(k mod 8) of byte (k div 8); ceil(TOTAL / 8) bytes.
"""
import sys


def pack(total, fields):
    bits = [0] * max(total, 0)
    offset = 0
    for width, value in fields:
        for i in range(max(width, 0)):
            k = offset + i
            if k < total:
                bits[k] = (value >> (i % 32)) & 1
        offset += max(width, 0)
    out = bytearray((max(total, 0) + 7) // 8)
    for k, bit in enumerate(bits):
        if bit:
            out[k // 8] |= 1 << (k % 8)
    return bytes(out)


for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    total = int(parts[0])
    fields = [(int(w), int(v, 16)) for w, v in (p.split(":") for p in parts[1:])]
    image = pack(total, fields)
    print(image.hex() if image else "-")
