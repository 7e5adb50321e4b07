/*
 * Maps a case name to the bytes expected for it, written as uppercase hex pairs with single spaces
 * between them. One accessor builds the table on first use and hands its callers the same
 * read-only object. Bytes compared with an entry must be formatted the same way, or they differ by
 * case or spacing alone.
 */
#pragma once
// Expected frames and reports of the DFU tests, frozen from an independent CRC: the output of
// data-tools/dfu_job_vectors.py (Python's binascii.crc_hqx). Regenerate them with that script.
#include <QHash>
#include <QString>

// Being inline, the function can be included by several test sources and they still share one
// table. A name that is not in the table looks up as an empty string, not as an error.
inline const QHash<QString, QString>& DfuVectors()
{
    // Multi-byte numbers are little-endian. In app_0x10000_0x5000_erase_0x6000, 18 00 is the whole
    // frame's length, 24 bytes with the CRC; D2 is followed by its complement 2D; then come
    // 0x10000, 0x5000 and 0x6000, and the last two bytes are the CRC. In the two switch reports
    // the leading 08 is not counted: 0C 00 covers the 12 bytes after it.
    static const QHash<QString, QString> v = {
        {"loader_0x1234", "C8 D7 E6 F5 0E 00 E1 1E 34 12 00 00 EF 32"},
        {"app_0x10000_0x5000_erase_0x6000", "C8 D7 E6 F5 18 00 D2 2D 00 00 01 00 00 50 00 00 00 60 00 00 00 FF B0 D1"},
        {"app_erase_all_first", "C8 D7 E6 F5 18 00 D2 2D 00 00 01 00 00 50 00 00 FF FF FF FF 00 FF BC 42"},
        {"app2_0x20000_0x100_erase_0", "C8 D7 E6 F5 18 00 D2 2D 00 00 02 00 00 01 00 00 00 00 00 00 00 FF F7 2A"},
        {"app_0x10000_0x5000_erase_0", "C8 D7 E6 F5 18 00 D2 2D 00 00 01 00 00 50 00 00 00 00 00 00 00 FF 6C C8"},
        {"app2_0x20000_0x100_erase_0x1000", "C8 D7 E6 F5 18 00 D2 2D 00 00 02 00 00 01 00 00 00 10 00 00 00 FF AD 2E"},
        {"size_0x1001_erase_0x2000", "C8 D7 E6 F5 18 00 D2 2D 00 00 00 00 01 10 00 00 00 20 00 00 00 FF 31 F3"},
        {"size_0x1000_erase_0x1000", "C8 D7 E6 F5 18 00 D2 2D 00 00 00 00 00 10 00 00 00 10 00 00 00 FF 9A 90"},
        {"size_f0ffffff_kept", "C8 D7 E6 F5 18 00 D2 2D 00 00 00 00 10 00 00 00 FF FF FF F0 00 FF 49 F5"},
        {"erase_all", "C8 D7 E6 F5 18 00 D2 2D 00 00 00 00 00 00 00 00 FF FF FF FF 00 FF EE 4D"},
        {"type2_mode0", "C8 D7 E6 F5 1A 00 4B B4 00 10 00 00 00 08 00 00 00 10 00 00 00 00 00 00 61 4A"},
        {"type2_mode3", "C8 D7 E6 F5 1A 00 4B B4 00 10 00 00 00 08 00 00 00 10 00 00 00 00 02 00 03 2C"},
        {"type2_mode1", "C8 D7 E6 F5 18 00 D2 2D 00 10 00 00 00 08 00 00 FF FF FF FF 00 FF A5 72"},
        {"type3", "C8 D7 E6 F5 0E 00 C3 3C 00 08 00 00 2A A2"},
        {"type4", "C8 D7 E6 F5 0E 00 C3 3C 00 09 00 00 1A 95"},
        {"type6", "C8 D7 E6 F5 18 00 78 87 00 30 00 00 00 08 00 00 00 10 00 00 00 FF 54 6D"},
        {"type7", "C8 D7 E6 F5 0E 00 69 96 00 0A 00 00 AA C7"},
        {"type14", "C8 D7 E6 F5 18 00 D2 2D 00 40 00 00 10 00 00 00 00 10 00 00 02 FD 02 4B"},
        {"type15", "C8 D7 E6 F5 18 00 D2 2D 00 50 00 00 10 00 00 00 00 10 00 00 03 FC A6 7E"},
        {"type32", "C8 D7 E6 F5 18 00 D2 2D 00 60 00 00 10 00 00 00 00 10 00 00 04 FB 0A AC"},
        {"type33", "C8 D7 E6 F5 18 00 D2 2D 00 70 00 00 10 00 00 00 00 10 00 00 00 FF FE 36"},
        {"empty_row", "C8 D7 E6 F5 18 00 D2 2D 00 00 00 00 00 00 00 00 00 00 00 00 00 FF 3E C7"},
        {"switch_1", "C8 D7 E6 F5 0C 00 1E E1 01 00 B8 6E"},
        {"switch_report", "08 C8 D7 E6 F5 0C 00 1E E1 00 00 89 5D"},
        {"comdfu_switch_report", "08 EF BE AD DE 0C 00 1E E1 00 00 21 47"},
        {"reset", "C8 D7 E6 F5 0C 00 87 78 00 00 C9 8E"},
        {"comdfu_loader_0x1234", "C8 D7 E6 F5 0E 00 E1 1E 34 12 00 00 EF 32"},
        {"comdfu_app", "EF BE AD DE 18 00 D2 2D 00 00 01 00 00 50 00 00 00 60 00 00 00 FF FC 7A"},
        {"comdfu_reset", "EF BE AD DE 0C 00 87 78 00 00 61 94"},
        {"comdfu_switch_1", "EF BE AD DE 0C 00 1E E1 01 00 10 74"},
    };
    // The reference stays valid until static objects are destroyed at exit.
    return v;
}
