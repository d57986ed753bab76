#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into corpus/NAME/ from the examples and from
inputs like the tests' fixtures. Run again after changing it; inputs the fuzzing campaigns
found and mended are kept beside the seeds (files named found-*)."""
import os
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return bytes([crc & 0xFF, crc >> 8])


def rtu(payload):
    return bytes(payload) + crc16(payload)


def ascii_frame(payload):
    lrc = (-sum(payload)) & 0xFF
    return b":" + bytes(payload + [lrc]).hex().upper().encode() + b"\r\n"


def replies(*frames):
    out = b""
    for f in frames:
        out += bytes([len(f)]) + f
    return out


def write(target, name, data):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data if isinstance(data, bytes) else data.encode("cp1251"))


def example(name):
    return (ROOT / "examples" / name).read_bytes()


# Parameter files.
write("hex", "demo.hex", example("TAVR.Demo.hex"))
write("hex", "short.hex", ":0100000009F6\r\n:00000001FF\r\n")
write("hex", "segment.hex", ":020000020000FC\r\n:03000000010102F9\r\n:01000F00FFF1\r\n:00000001FF\r\n")
write("hex", "linear.hex", ":0200000480007A\r\n:0100100002ED\r\n:00000001FF\r\n")
write("hex", "lf-only.hex", ":04000000AABBCCDDEE\n:02000400EEFF0D\n:010028007760\n:00000001FF\n")

# Schemes.
write("scheme", "example.scm", example("TAVR.scm"))
write("scheme", "rich.scm", """<?xml version="1.0" encoding="windows-1251"?>
<Object name="Dev" lib="TAVR.dll" type="TAVR">
  <Object name="Общие"><UInt16 name="Исполнение устройства" addr="40"/></Object>
  <UInt8 name="u8" def="1"/><UInt16 name="u16" def="513"/><UInt32 name="u32" def="3"/>
  <Int8 name="i8" def="-4"/><Int16 name="i16" def="-5"/><Int32 name="i32" def="-6"/>
  <Float name="f" def="7,25" format="Hex=TRUE"/>
  <UInt8 name="b1" field="1" bit="0" bitc="3" def="5"/><UInt8 name="b2" field="1" bit="3"/>
  <UInt16 name="w1" field="2" bit="8" bitc="4" def="9"/>
  <UInt8 name="sel" ctrl="Combo" enum="A=2;B=5" groups="GA;GB" def="2"
         onchange="SetEnabled('ga', u8 > 0)"/>
  <UInt16 name="ga" group="0" def="10"/><UInt8 name="gb" group="1" def="11"/>
  <Array name="arr" size="2" addr="32" offs="1"><UInt8 name="e" def="12"/></Array>
  <List name="L"><UInt8 name="x" ctrl="Radio" enum="X;Y"/></List>
  <UInt8 name="c" ctrl="Check" sep="." desc="описание" order="3"/>
</Object>
""")

# Formulas.
formulas = [
    "1 + 2 * 3", "(a + 1) * -b", "s & 'x' & \"2\"", "If(a > 2, 'да', 'нет')",
    "Switch(a, 1, 'один', 3, 'три', 'иначе')", "not b or a mod 2 = 1", "Abs(-2,5) ^ 2",
    "Sqrt(f) <= Pi()", "u / 0", "Tame(1 / 0, 7)", "Str(k) <> '-7'", "Log(100, 10) + Ln(1)",
    "SinH(0) + Sqr(3) - Cos(0)", "a >= 3 and u > a", "((((1))))", "-(-(-1))", "1e3 + .5",
]
for i, f in enumerate(formulas):
    write("formula", f"f{i:02}", f)

# Protocol replies: operation, flags (1 ASCII, 2 address 250, 4 and 8 options), two parameter
# bytes, then replies as length byte and bytes.
regs = [0x01, 0x03, 0x04, 0x00, 0x00, 0xC8, 0x42]
write("protocols", "read-rtu", bytes([0, 0, 4, 1]) + replies(rtu(regs[:2] + [2, 0, 0]), rtu(regs)))
write("protocols", "read-ascii", bytes([0, 1, 4, 1]) + replies(ascii_frame([1, 3, 2, 0x12, 0x34])))
write("protocols", "exception", bytes([0, 0, 60, 1]) + replies(rtu([1, 0x83, 2])))
write("protocols", "write-rtu", bytes([1, 0, 32, 1]) + replies(rtu([1, 0x10, 0, 32, 0, 2])))
write("protocols", "diag", bytes([2, 0, 2, 0]) + replies(rtu([1, 8, 0, 2, 0, 0])))
ft = [0x03, 0x91, 0x12, 0x34, 0x00, 0xC8, 0xF7]
write("protocols", "ft12", bytes([3, 0, 145, 0]) + replies(bytes([0x10] + ft + [sum(ft) & 0xFF, 0x16])))
rec = [1, 0x14, 6, 5, 6, 0x11, 0x22, 0x33, 0x44]
write("protocols", "record", bytes([4, 8, 0, 3]) + replies(rtu(rec), rtu(rec)))
write("protocols", "record-ascii", bytes([4, 9, 0, 3]) + replies(ascii_frame(rec)))
echo = [1, 0x15, 0x0B, 0x06, 0x80, 0x00, 0x00, 0x04, 0x00, 0x02, 0xAA, 0xBB, 0xCC, 0xDD]
write("protocols", "record-write", bytes([5, 8, 4, 3]) + replies(rtu(echo)))
write("protocols", "registers", bytes([6, 0, 0, 7]) + replies(rtu([1, 3, 8] + list(range(8)))))
write("protocols", "registers-write", bytes([7, 0, 32, 3]) + replies(rtu([1, 0x10, 0, 32, 0, 2])))
write("protocols", "params", bytes([8, 12, 0, 19]) + replies(rtu([1, 0x14, 21, 20, 6] + list(range(20)))))
write("protocols", "params-write", bytes([9, 12, 0, 19]) + replies(rtu([1, 0x15, 0] * 3)))
write("protocols", "frame", bytes([10, 0, 0, 3]) + replies(rtu([1, 4, 4, 1, 2, 3, 4])))

# Device lists (first byte 0) and settings files (first byte 1).
write("settings", "example.dvs", b"\0" + example("TAVR.dvs"))
write("settings", "lines.dvs", b"\0" + "Name=Насос;Address=1\n\nioType=iotSerial;Name=B;SerialComNumber=3;"
      "SerialBaudRate=9600;Address=300;ASCII=TRUE\nioType=iotTCP;TCPIP=10.0.0.5;TCPPort=502;FT12=true\r\n"
      .encode("cp1251"))
write("settings", "configurator.ini", b"\1" + b"[Autosave]\r\nLastSchema=TAVR.scm\r\nLastDevice=1\r\n"
      b"Maximized=0\r\nTop=10\r\nLeft=20\r\nWidth=800\r\nHeight=600\r\nTreeWidth=250\r\n[Other]\r\nx=\r\n")

# The simulator: request buffers (first byte below 80h, bit 0 the line's silence) and HEX
# files (first byte 80h).
write("devsim", "rtu-read", b"\0" + rtu([1, 4, 0, 0, 0, 46]))
write("devsim", "rtu-two", b"\1" + rtu([1, 3, 0, 4, 0, 4]) + rtu([5, 16, 0, 32, 0, 1, 2, 0x41, 0x42]))
write("devsim", "ascii", b"\0" + ascii_frame([1, 3, 0, 4, 0, 2]) + ascii_frame([1, 8, 0, 2, 0x80, 1]))
write("devsim", "records", b"\0" + rtu([1, 0x14, 7, 6, 0x80, 0, 0, 2, 0, 3])
      + rtu([1, 0x15, 0x0B, 6, 0x80, 0, 0, 4, 0, 2, 0xAA, 0xBB, 0xCC, 0xDD]))
ftreq = [0x10, 3, 145, 0, 0, 0]
write("devsim", "ft12", b"\0" + bytes(ftreq + [sum(ftreq[1:]) & 0xFF, 0x16]) + b"garbage")
write("devsim", "hex", b"\x80" + ":050000001122334455FC\r\n:00000001FF\r\n".encode())
write("devsim", "demo-hex", b"\x80" + example("TAVR.Demo.hex"))
