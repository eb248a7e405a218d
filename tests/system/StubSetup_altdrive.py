#!/usr/bin/env python3
"""The small temporary drive of the alternative-work-folder test: a tmpfs of 2 MiB, left empty, that
the Wine prefix (WINEPREFIX) sees as a drive of its own, and the setup file whose package needs more
room than that drive has.

    StubSetup_altdrive.py mount DIR LETTER        mounts the tmpfs at DIR (StubSettings_tmpfs.py), links
                                                  the prefix's drive LETTER to it and writes DIR.status
                                                  ([tmpfs] mounted=1 and drive=LETTER:, or skip=<why>)
    StubSetup_altdrive.py unmount DIR LETTER      removes the link and the tmpfs
    StubSetup_altdrive.py package STUB VIZAVA OUT writes OUT/spacious.exe: the Vizava.exe stand-in marked
                                                  to start and a text file, in a package that states
                                                  64 MiB as the space it needs

A drive letter of its own is needed because the free space of a path on a drive is asked of its first
folder (Z:\\work for a path anywhere under /work), not of the folder itself. The drive letter must lie
outside C to E, the drives that the search for an alternative work folder probes.
"""
import os
import sys

sys.dont_write_bytecode = True
here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tools"))
sys.path.insert(0, os.path.join(here, "..", "stub"))
import packwriter as pw  # noqa: E402
import StubSettings_tmpfs as tmpfs  # noqa: E402

SIZE = 2 * 1024 * 1024
NEEDED = 64 * 1024 * 1024
DATE = pw.dos_datetime(2024, 5, 17, 13, 45, 30)


def drive_link(letter):
    prefix = os.environ.get("WINEPREFIX", "")
    if not prefix or not os.path.isdir(os.path.join(prefix, "dosdevices")):
        return None
    return os.path.join(prefix, "dosdevices", letter.lower() + ":")


def mount(mount_dir, letter):
    status = mount_dir + ".status"
    tmpfs.mount(mount_dir, size=SIZE, fill=False)
    with open(status) as f:
        if "mounted=1" not in f.read():
            return 0
    link = drive_link(letter)
    if link is None:
        tmpfs.write_status(status, "skip", "no Wine prefix with a dosdevices folder in WINEPREFIX")
        return 0
    if os.path.islink(link):
        os.remove(link)
    elif os.path.exists(link):
        tmpfs.write_status(status, "skip", "drive %s: of the Wine prefix is taken" % letter)
        return 0
    os.symlink(mount_dir, link)
    with open(status, "w", newline="\r\n") as f:
        f.write("[tmpfs]\nmounted=1\ndrive=%s:\n" % letter.upper())
    return 0


def unmount(mount_dir, letter):
    link = drive_link(letter)
    if link and os.path.islink(link) and os.readlink(link) == mount_dir:
        os.remove(link)
    ok = tmpfs.unmount(mount_dir)
    if os.path.exists(mount_dir + ".status"):
        os.remove(mount_dir + ".status")
    return 0 if ok else 1


def package(stub_exe, vizava_exe, out):
    os.makedirs(out, exist_ok=True)
    pkg = pw.Package(program=pw.read_file(stub_exe))
    pkg.add_file("readme.txt", b"read me", date=DATE)
    pkg.add_file("Vizava.exe", pw.read_file(vizava_exe), date=DATE, start="/S1")
    pkg.trailer.space_needed = [NEEDED] * 9
    pkg.write(os.path.join(out, "spacious.exe"))
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] in ("mount", "unmount"):
        mount_dir = os.path.abspath(argv[2])
        return (mount if argv[1] == "mount" else unmount)(mount_dir, argv[3])
    if len(argv) == 5 and argv[1] == "package":
        return package(argv[2], argv[3], argv[4])
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
