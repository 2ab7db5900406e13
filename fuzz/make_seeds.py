#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets writer_reply_fuzz, settings_fuzz,
number_fuzz, send_line_fuzz and project_fuzz into fuzz/seeds/<target>/. Run it from anywhere; it
replaces the files it writes and leaves other seeds alone."""
import hashlib
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, "seeds", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ---- writer_reply_fuzz: operation, settings, Exit, then the reply stream ----
AUTO, ERASE, PROGRAM, VERIFY, BLANK, ENCRYPT, DOWNLOAD, TO_BUFFER = range(8)
PRG, OSD, USR, AUTO_ENCRYPT, MASTER = 0x01, 0x02, 0x04, 0x08, 0x10

HOLD = b"\xfe\x00"  # the rest waits for the next command the box answers
CRC = b"\xfe\x01"  # the CRC the verify expects


def gap(ms):
    return bytes([0xFE, ms // 10])


def flood(n):
    return bytes([0xFE, 0x02, n])


OK = b"\x1b\x72\x00"  # ESC 'r' status 0


def block(count, fill=0xFF):
    # The reply to ESC 'R': ESC, four header bytes, the data, a trailing byte.
    return b"\x1b\x52" + bytes([count, 0, 0]) + bytes([fill]) * count + b"\x00"


def writer(name, op, flags, stream, exit_at=0):
    put("writer_reply_fuzz", name, bytes([op, flags, exit_at]) + stream)


# Auto on PRG answered in full: socket, erase, the check after the blocks, the CRC.
writer("auto-prg-answered", AUTO, PRG,
       HOLD + OK + HOLD + OK + HOLD + OK + HOLD + b"\x1b\x72" + CRC)
# Erase of all three areas: the second erase reply stops after its escape byte.
writer("erase-reply-cut", ERASE, PRG | OSD | USR, HOLD + OK + HOLD + OK + HOLD + b"\x1b")
# Verify behind a flood of 1040 bytes, which the receive poll drops unread.
writer("verify-after-flood", VERIFY, PRG,
       HOLD + OK + HOLD + flood(64) + gap(50) + b"\x1b\x72" + CRC)
# Blank check of USR answered after 2.5 s (inside its 3 s bound), with noise first.
writer("blank-usr-late", BLANK, USR, HOLD + OK + HOLD + b"\x00\x72" + gap(2500) + OK)
# Program whose check after the blocks gets only garbage without an escape byte.
writer("program-garbage-confirm", PROGRAM, PRG, HOLD + OK + HOLD + b"r\x00r\x00\x55\xaa" * 8)
# Encrypt, with Exit chosen during the run.
writer("encrypt-exit", ENCRYPT, PRG, HOLD + OK + HOLD + OK, exit_at=16)
# Download of OSD: two whole blocks, then a block cut short.
writer("download-osd-cut", DOWNLOAD, OSD,
       HOLD + OK + HOLD + block(128) + HOLD + block(128, 0x5A) + HOLD + block(128)[:40])
# Read chip to buffer from USR: the socket check, then blocks split by gaps.
writer("read-usr-gaps", TO_BUFFER, USR,
       HOLD + OK + HOLD + block(128)[:70] + gap(300) + block(128)[70:] + HOLD + block(128))

# ---- settings_fuzz: INI files as the program writes them, and others ----


def dword(v):
    return "dword:%08x" % v


VALUES = {
    "NAME": "Velmora Flash Programmer V4.53", "AUTHOR": "Velmora programming tools team",
    "COMPANY": "\"Velmora Electronics Co., Ltd.\"", "VERSION": "V4.53",
    "REGVER": dword(0x0202), "DLLVER": dword(0x0107), "WINPOS": dword(100 * 65536 + 80),
    "COMMCFG": dword(0x0C), "RSPORTNO": dword(0), "RSBAUDRATE": dword(5), "RSCFG": dword(0x04),
    "ISPID": dword(0xB4), "EEPID": dword(0xA0), "ISPBASE": dword(1), "ISPCLOCK": dword(150),
    "ISPRGDLY": dword(100), "ISPCFG": dword(0x24), "MERGEADDR": dword(0xA000),
    "ISPMCUTYPE": dword(0), "FLASHID": dword(0), "CHIPPRG": dword(0), "CHIPOSD": dword(0),
    "CHIPUSR": dword(0), "ADDRPRG": dword(0), "ADDROSD": dword(0), "ADDRUSR": dword(0),
    "SLVID": dword(0), "SLVCMD": dword(0x55), "SLVTIME": dword(100),
    "DEBUGACCESS": dword(0x6B17),
    "BASEADR0": "0x378", "BASEADR1": "USB", "BASEADR2": "0x3BC",
    "PRGNAME0": "/home/user/fw/prg.hex", "OSDNAME0": "/home/user/fw/osd.bin",
    "KEY_LOWa": "1B 53", "KEY_UPA": "sz:dword:00000001",
}


def ini(values, ports=True):
    lines = ["[General]"] + ["%s=%s" % kv for kv in sorted(values.items())]
    if ports:
        lines += ["", "[Ports]", "COM1=/dev/ttyUSB0"]
    return "\n".join(lines) + "\n"


put("settings_fuzz", "valid.conf", ini(VALUES))
put("settings_fuzz", "wrong-type.conf", ini(dict(VALUES, ISPCLOCK="150", COMMCFG="a, b")))
put("settings_fuzz", "newer-version.conf", ini(dict(VALUES, REGVER=dword(0x0203))))
put("settings_fuzz", "missing-value.conf",
    ini({k: v for k, v in VALUES.items() if k != "ISPCFG"}))
put("settings_fuzz", "ports-only.conf", "[Ports]\nCOM1=/dev/ttyUSB0\nCOM2=\"/dev/ttyS1,x\"\n")
put("settings_fuzz", "odd-texts.conf",
    ini(dict(VALUES, ISPCFG=dword(0xFFFFFFFF), KEY_LOWb="\"a,b\"", KEY_LOWc="@Variant(x)",
             BASEADR3="\\x263a", PRGNAME1="sz:sz:", OSDNAME1="dword:zz")))

# ---- number_fuzz: byte 0 bit 0 chooses UTF-16, else Latin-1 ----
for name, text in [("hex-0x", "0x1F"), ("decimal", "255"), ("dollar", "$FF"),
                   ("blanks-sign-x", "  +x7FFFFFFF"),
                   ("int-min", "-2147483648"), ("leading-zeros", "0x0000003BC"),
                   ("trailing-letter", "12a")]:
    put("number_fuzz", name, b"\x00" + text.encode("latin-1"))
put("number_fuzz", "utf16-fullwidth", b"\x01" + "0x1\uff26".encode("utf-16-le"))

# ---- send_line_fuzz: byte 0 bit 0 hexadecimal, bit 1 UTF-16 ----
put("send_line_fuzz", "hex-command", b"\x01" + b"1B 53")
put("send_line_fuzz", "hex-lone-digit", b"\x01" + b"1b5 x4 1B52800000")
put("send_line_fuzz", "text", b"\x00" + b"hello\r")
put("send_line_fuzz", "hex-over-300", b"\x01" + b"A5" * 310)
put("send_line_fuzz", "text-over-300", b"\x00" + b"x" * 320)
put("send_line_fuzz", "utf16-text", b"\x02" + "caf\u00e9 \u263a".encode("utf-16-le"))

# ---- project_fuzz: project files beside images/prg.bin (bytes 0..63) and serials.txt ----
PRG_SHA = hashlib.sha256(bytes(range(64))).hexdigest()


def project(name, fields, raw=None):
    put("project_fuzz", name, raw if raw is not None else json.dumps(fields, indent=2) + "\n")


BASE = {"format": "burnix-project", "version": 1,
        "link": {"mode": "isp", "port": "USB"}, "mcu": "RV310", "part": "EMBEDDED",
        "banks": {"prg": 0, "osd": 0, "usr": 0}, "isp_id": "0x5A", "eeprom_id": "0xA0",
        "clock": 150, "prog_delay": 100, "performance": "normal",
        "flags": {"detect": True, "auto_encrypt": False, "smart_hw": True,
                  "direct_access": False, "buffer128": False},
        "merge_address": None,
        "areas": [{"area": "PRG", "file": "images/prg.bin", "sha256": PRG_SHA}],
        "operation": "auto", "journal": "local"}
project("isp-usb.json", BASE)
project("writer-list-serial.json", dict(
    BASE, link={"mode": "writer", "com": "COM2", "baud": 57600},
    flags={"detect": False, "auto_encrypt": True, "make_master": True},
    serial={"area": "prg", "address": "0x0100", "format": "be4", "list": "serials.txt"}))
project("lz740-counter.json", dict(
    BASE, link={"mode": "isp", "port": "0x3BC"}, mcu="LZ740", part="ST M25P80",
    banks={"prg": 7, "osd": 2, "usr": 0}, merge_address="0xA000",
    areas=[{"area": "PRG", "file": "images/prg.bin", "sha256": PRG_SHA}, {"area": "OSD"}],
    serial={"area": "prg", "address": 65000, "format": "dec8", "prefix": "SN",
            "start": 1, "step": 3, "last": "99999997", "pool": "line-a"},
    journal="postgresql://station@db.line:5433/burnix?sslmode=verify-full&connect_timeout=3"))
project("eeprom.json", dict(BASE, mcu="EEPROM", part="24C64", areas=[{"area": "USR"}],
                            operation="erase"))
project("newer-version.json", dict(BASE, version=2, station={"auto": True}))
project("wrong-pin.json", dict(BASE, areas=[{"area": "PRG", "file": "images/prg.bin",
                                             "sha256": "0" * 64}]))
project("password-url.json", dict(BASE, journal="postgresql://u:pw@db/burnix"))
project("truncated.json", None, raw=json.dumps(BASE)[:120])
