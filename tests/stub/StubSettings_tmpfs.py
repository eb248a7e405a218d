#!/usr/bin/env python3
"""Mounts a small tmpfs for the settings-write tests and fills it, or takes it away again.

    StubSettings_tmpfs.py mount DIR     mounts 1 MiB at DIR, fills it with DIR/filler and writes
                                        DIR.status ([tmpfs] mounted=1, or skip=<why>)
    StubSettings_tmpfs.py unmount DIR   unmounts DIR and removes DIR.status

Other tests import mount() and unmount() for a tmpfs of another size, or one left empty.

Mounting needs root (or the right to mount); where it is not allowed the status says why and the tests
skip themselves with that message.
"""
import os
import subprocess
import sys

SIZE = 1024 * 1024


def write_status(path, key, value):
    with open(path, "w", newline="\r\n") as f:
        f.write("[tmpfs]\n%s=%s\n" % (key, value))


def unmount(mount_dir):
    if not os.path.ismount(mount_dir):
        return True
    if subprocess.run(["umount", mount_dir], stderr=subprocess.DEVNULL).returncode == 0:
        return True
    # A process that still holds a file there: detach now, the kernel frees it when they go.
    return subprocess.run(["umount", "-l", mount_dir]).returncode == 0


def mount(mount_dir, size=SIZE, fill=True):
    status = mount_dir + ".status"
    if not unmount(mount_dir):
        write_status(status, "skip", "an earlier tmpfs at %s cannot be unmounted" % mount_dir)
        return 0
    os.makedirs(mount_dir, exist_ok=True)
    try:
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0777" % size, "tmpfs", mount_dir],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        why = result.stdout.strip().replace("\n", " ") if result.returncode else ""
    except OSError as e:
        why = str(e)
    if why:
        write_status(status, "skip", "cannot mount a tmpfs here (%s)" % why)
        return 0
    if fill:
        with open(os.path.join(mount_dir, "filler"), "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"\0" * 65536)
            except OSError:
                pass
    write_status(status, "mounted", "1")
    return 0


def main(argv):
    if len(argv) != 3 or argv[1] not in ("mount", "unmount"):
        sys.exit(__doc__)
    mount_dir = os.path.abspath(argv[2])
    if argv[1] == "mount":
        return mount(mount_dir)
    ok = unmount(mount_dir)
    if os.path.exists(mount_dir + ".status"):
        os.remove(mount_dir + ".status")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
