"""Reads the compound file of a packaged file with olefile and checks its class and streams.

The packaged file is "Quarterly report.docx" with the content below, as the calling test case writes it."""
import struct
import sys

import olefile

CONTENT = b"PK\x03\x04word/\x00\x01\x02\xfe"
PACKAGE_CLSID = "0003000C-0000-0000-C000-000000000046"


def ansi_z(data, pos):
    end = data.index(b"\x00", pos)
    return data[pos:end].decode("cp1252"), end + 1


def check(path):
    ole = olefile.OleFileIO(path)
    assert ole.root.clsid == PACKAGE_CLSID, ole.root.clsid
    assert ole.openstream("\x01Ole").read() == b"\x01\x00\x00\x02" + bytes(12)

    native = ole.openstream("\x01Ole10Native").read()
    (count,) = struct.unpack_from("<I", native, 0)
    assert count == len(native) - 4, (count, len(native))
    (header,) = struct.unpack_from("<H", native, 4)
    assert header == 2
    label, pos = ansi_z(native, 6)
    assert label == "Quarterly report.docx", label
    source, pos = ansi_z(native, pos)
    assert source.endswith("\\Quarterly report.docx"), source
    reserved, kind, temp_length = struct.unpack_from("<HHI", native, pos)
    assert kind == 3, kind
    pos += 8
    temp, pos = ansi_z(native, pos)
    assert len(temp) + 1 == temp_length and temp.endswith("\\Quarterly report.docx"), temp
    (size,) = struct.unpack_from("<I", native, pos)
    assert native[pos + 4:pos + 4 + size] == CONTENT
    pos += 4 + size
    for expected in (temp, label, source):
        (units,) = struct.unpack_from("<I", native, pos)
        assert native[pos + 4:pos + 4 + 2 * units].decode("utf-16-le") == expected
        pos += 4 + 2 * units
    assert pos == len(native)

    compobj = ole.openstream("\x01CompObj").read()
    (length,) = struct.unpack_from("<I", compobj, 28)
    assert compobj[32:32 + length] == b"Package\x00"
    print("olefile read the packager object")


if __name__ == "__main__":
    check(sys.argv[1])
