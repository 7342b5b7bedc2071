#!/usr/bin/env python3
"""Where the stub's image goes: for each built stub, where its image ends against the
budget, its sections, and its largest parts as the linker's map names them.

    scripts/stub-size.py [--top N] [BUILD_DIR ...]

BUILD_DIR defaults to build/win32 and build/win64 (those that hold app/stub.exe). Each
must hold app/stub.exe and the map the link writes beside it (app/stub.map). A part is
one object file: one of ours by its source file, one from a library as
library(member). The sizes are what each part brings into the image's sections before
the sections are rounded up to whole pages; the image end is the page-rounded total,
which the stub_image test holds to the budget."""
import argparse
import collections
import os
import re
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUDGET = 0x2C000
IMPORT_LIBRARIES = {"kernel32", "user32", "gdi32", "shell32", "ole32", "oleaut32", "advapi32", "comdlg32", "shlwapi"}
PAYLOAD = 0x35000

# An input section in the map: " .name  0xADDRESS  0xSIZE  file", where a long name
# stands on a line of its own and the rest follows on the next.
ENTRY = re.compile(r"^ (\.?[^\s*][^\s]*)?\s+0x([0-9a-fA-F]+)\s+0x([0-9a-fA-F]+)\s+(\S.*)$")
NAME_ONLY = re.compile(r"^ (\.?[^\s*][^\s]*)\s*$")


def image_facts(path):
    """SizeOfImage and the sections (name, virtual size) from the PE headers."""
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, optional_size = struct.unpack_from("<HxxxxxxxxxxxxH", data, pe + 6)
    optional = pe + 24
    image_size = struct.unpack_from("<I", data, optional + 56)[0]
    out = []
    table = optional + optional_size
    for i in range(sections):
        name, vsize, vaddr = struct.unpack_from("<8sII", data, table + 40 * i)
        out.append((name.rstrip(b"\0").decode(), vaddr, vsize))
    return image_size, out


def part_name(path):
    """A short name for an input file of the link."""
    m = re.match(r"(.*)\((.*)\)$", path)
    if m:
        library, member = os.path.basename(m.group(1)), m.group(2)
        member = re.sub(r"^lib(crypto|deflate)-(lib|shlib)-", "", member)
        member = re.sub(r"^(lib|x86)_", r"\1/", member) if library.startswith("libdeflate") else member
        if library.startswith("libqef_"):  # one of ours: by its source file
            return f"{library[len('libqef_'):-2]}/{member.removesuffix('.obj')}"
        return f"{library}({member})"
    m = re.search(r"CMakeFiles/[^/]+\.dir/(.*)\.(obj|o)$", path)
    if m:
        return f"app/{m.group(1)}" if "/app/" in path or path.startswith("app/") else m.group(1)
    return os.path.basename(path)


def map_parts(path):
    """Bytes per part and per kind of output section, from the link map."""
    parts = collections.Counter()
    kinds = collections.defaultdict(collections.Counter)
    with open(path, errors="replace") as f:
        lines = f.read().split("\n")
    try:
        start = lines.index("Linker script and memory map")
    except ValueError:
        sys.exit(f"stub-size: {path} is not a GNU ld map")
    pending = None
    for line in lines[start:]:
        if line.startswith(" *fill*") or line.startswith(" *("):
            pending = None
            continue
        named = NAME_ONLY.match(line)
        if named and not ENTRY.match(line):
            pending = named.group(1)
            continue
        m = ENTRY.match(line)
        if not m:
            pending = None
            continue
        name = m.group(1) or pending
        pending = None
        if name is None or name.startswith(".debug") or int(m.group(2), 16) == 0:
            continue
        size = int(m.group(3), 16)
        if size == 0:
            continue
        kind = re.match(r"\.?[a-z_]+", name.lstrip("."))
        kind = "." + kind.group(0) if kind else name
        part = part_name(m.group(4).strip())
        parts[part] += size
        kinds[part][kind] += size
    return parts, kinds


def group_of(part):
    """The module or library a part belongs to."""
    if part.endswith(".res"):
        return "resources (.rc)"
    if "(" in part:
        library, member = part.split("(", 1)
        if library == "libcrypto.a":
            return "libcrypto: " + ("Blowfish" if member.startswith("bf") else "other")
        if library == "libdeflate.a":
            return "libdeflate: CRC-32" if "crc32" in member else "libdeflate: inflate"
        if library.removeprefix("lib").removesuffix(".a") in IMPORT_LIBRARIES:
            return "DLL imports"
        return "C and C++ runtime"
    if "/" in part:
        return part.split("/", 1)[0] + "/"
    if part == "dll stuff":
        return "relocations"
    if part == "qmlx.obj":
        return "_qmlx_ marker"
    return "C and C++ runtime"


def report(build, top):
    stub = os.path.join(build, "app", "stub.exe")
    stub_map = os.path.join(build, "app", "stub.map")
    image_size, sections = image_facts(stub)
    verdict = "within" if image_size <= BUDGET else "PAST"
    shown = os.path.relpath(stub, ROOT) if os.path.abspath(stub).startswith(ROOT + os.sep) else stub
    print(f"{shown}: image ends at {image_size:#x} ({image_size:,} bytes), "
          f"{verdict} the budget of {BUDGET:#x} by {abs(BUDGET - image_size):,} bytes; "
          f"{PAYLOAD - image_size:,} bytes before the payload address {PAYLOAD:#x}")
    print("  sections: " + ", ".join(f"{n} {s:,}" for n, _, s in sections))
    parts, kinds = map_parts(stub_map)
    groups = collections.Counter()
    for part, size in parts.items():
        groups[group_of(part)] += size
    print("  by module: " + ", ".join(f"{g} {v:,}" for g, v in groups.most_common()))
    print(f"  largest parts of {sum(parts.values()):,} bytes from the map:")
    for part, size in parts.most_common(top):
        detail = ", ".join(f"{k} {v:,}" for k, v in kinds[part].most_common())
        print(f"  {size:>9,}  {part}  ({detail})")


def main():
    ap = argparse.ArgumentParser(description="Where the stub's image goes.")
    ap.add_argument("--top", type=int, default=25)
    ap.add_argument("builds", nargs="*")
    args = ap.parse_args()
    builds = args.builds or [os.path.join(ROOT, "build", k) for k in ("win32", "win64")
                             if os.path.exists(os.path.join(ROOT, "build", k, "app", "stub.exe"))]
    if not builds:
        sys.exit("stub-size: no build/win32 or build/win64 with app/stub.exe; build a Windows preset first")
    for i, build in enumerate(builds):
        if i:
            print()
        report(build, args.top)


if __name__ == "__main__":
    main()
