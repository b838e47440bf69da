"""axe-core, the accessibility checker, as Debian's chromium ships it: DevTools' Lighthouse carries
a pinned copy (axe v4.x) as a template literal in one of the brotli-packed resources of
resources.pak. Read from there, nothing is downloaded; the copy's banner names its version."""
import ctypes
import json
import re
import struct
import subprocess

PAK = "/usr/lib/chromium/resources.pak"
BROTLI = b"\x1e\x9b"  # a resource packed with brotli: this, six bytes of its size, the stream


def _resources(path):
    data = open(path, "rb").read()
    version, = struct.unpack("<I", data[:4])
    if version != 5:
        raise RuntimeError(f"{path}: pak version {version}, not 5")
    count, = struct.unpack("<H", data[8:10])
    table = [struct.unpack("<HI", data[12 + i * 6:18 + i * 6]) for i in range(count + 1)]
    for (_, start), (_, end) in zip(table, table[1:]):
        yield data[start:end]


def _unbrotli(blob):
    decoder = ctypes.CDLL("libbrotlidec.so.1")
    decoder.BrotliDecoderDecompress.argtypes = [ctypes.c_size_t, ctypes.c_char_p, ctypes.POINTER(ctypes.c_size_t), ctypes.c_char_p]
    size = int.from_bytes(blob[2:8], "little")
    out = ctypes.create_string_buffer(size)
    n = ctypes.c_size_t(size)
    if decoder.BrotliDecoderDecompress(len(blob) - 8, blob[8:], ctypes.byref(n), out) != 1:
        return b""
    return out.raw[:n.value]


def axe_source(path=PAK):
    """The source of axe-core, and its version."""
    for blob in _resources(path):
        if blob[:2] != BROTLI:
            continue
        text = _unbrotli(blob)
        start = text.find(b"`/*! axe v")
        if start < 0:
            continue
        end = start + 1
        while text[end] != ord("`"):
            end += 2 if text[end] == ord("\\") else 1
        # The literal as JavaScript reads it (its escapes undone), by JavaScript itself.
        literal = text[start:end + 1].decode("utf-8")
        source = subprocess.run(["node", "-e", "process.stdout.write(eval(require('fs').readFileSync(0, 'utf8')))"],
                                input=literal, capture_output=True, text=True, check=True).stdout
        version = re.match(r"/\*! axe v([0-9.]+)", source).group(1)
        return source, version
    raise RuntimeError(f"no axe-core in {path}: the chromium package's DevTools no longer carry Lighthouse")


if __name__ == "__main__":
    source, version = axe_source()
    print(json.dumps({"version": version, "bytes": len(source)}))
