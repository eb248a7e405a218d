#!/usr/bin/env python3
"""Finds include cycles among the modules of a source tree (default: src/ beside this script).

A module is the pair of files <Name>.h and <Name>.cpp; module A depends on module B when a file of A
includes "B.h". A cycle is a group of modules that depend on each other, directly or through others:
it makes the group one unit in practice (none can be built, tested or linked alone). Exit status 1
and one line per cycle when there is any, 0 and a summary line otherwise.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def module_graph(root):
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            if name.endswith(('.h', '.cpp')):
                files.setdefault(os.path.splitext(name)[0], []).append(os.path.join(folder, name))
    graph = {module: set() for module in files}
    for module, paths in files.items():
        for path in paths:
            with open(path, encoding='utf-8', errors='replace') as f:
                for included in INCLUDE.findall(f.read()):
                    target = os.path.splitext(os.path.basename(included))[0]
                    if target in graph and target != module:
                        graph[module].add(target)
    return graph


def cycles(graph):
    """The strongly connected groups of more than one module (Tarjan's algorithm, iterative)."""
    index, low, on_stack, stack, groups = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))
    return groups


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'src')
    graph = module_graph(root)
    found = cycles(graph)
    for group in found:
        links = [f'{a} -> {b}' for a in group for b in sorted(graph[a]) if b in group]
        print('include cycle: ' + ', '.join(group) + '  (' + '; '.join(links) + ')')
    if found:
        return 1
    print(f'no include cycle among {len(graph)} modules')
    return 0


if __name__ == '__main__':
    sys.exit(main())
