#!/usr/bin/env python3
"""Makes (or with --remove deletes) a folder tree that holds links, for the tree tests of Files.

Programs under Wine cannot make links themselves; a host symbolic link shows there as a folder link
(a reparse point). Layout below FOLDER:
    tree/a/b/deep.txt
    tree/a/loop   -> tree          (a cycle)
    tree/outside  -> victim        (a link out of the tree)
    victim/keep.txt, victim/only_in_victim.txt
"""
import os
import shutil
import sys


def main():
    remove = "--remove" in sys.argv[1:]
    args = [a for a in sys.argv[1:] if a != "--remove"]
    if len(args) != 1:
        sys.exit("usage: files_links.py [--remove] FOLDER")
    folder = os.path.abspath(args[0])
    if os.path.lexists(folder):
        shutil.rmtree(folder)
    if remove:
        return
    tree = os.path.join(folder, "tree")
    victim = os.path.join(folder, "victim")
    os.makedirs(os.path.join(tree, "a", "b"))
    os.makedirs(victim)
    for path, text in [(os.path.join(tree, "a", "b", "deep.txt"), "deep"),
                       (os.path.join(victim, "keep.txt"), "keep"),
                       (os.path.join(victim, "only_in_victim.txt"), "victim")]:
        with open(path, "w") as f:
            f.write(text)
    os.symlink(tree, os.path.join(tree, "a", "loop"))
    os.symlink(victim, os.path.join(tree, "outside"))


if __name__ == "__main__":
    main()
