#!/usr/bin/env python3
"""Prints the engine's module graph, read from the #include lines, and exits 1
when two modules include each other, directly or through others.

A module is a folder: engine/include/engine/<module>/ with engine/src/<module>/
(engine/src/drivers and engine/src/platform are modules of their own), and
online/ (the game's online code beside the engine) is one module outside the
engine. An edge A -> B means a file of A includes a header of B
("engine/B/..." or "online/...").

    tools/module_graph.py [--root DIR] [--files]

--files lists, for each edge, the files that make it. Exit status: 0 with no
cycle, 1 with one or more (each printed with the files that close it), 2 when
the tree is not there.
"""

import argparse
import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'\s*#\s*include\s+[<"](engine/([a-z_0-9]+)/|online/)')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.c')


def module_of(rel):
    """The module of a file given relative to the root, or None."""
    parts = rel.split('/')
    if parts[0] == 'online':
        return 'online'
    if parts[0] != 'engine' or len(parts) < 4:
        return None
    if parts[1] == 'include' and parts[2] == 'engine':
        return parts[3]
    if parts[1] == 'src':
        return parts[2]
    return None


def read_graph(root):
    edges = defaultdict(lambda: defaultdict(set))
    modules = set()
    for top in ('engine', 'online'):
        for folder, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root).replace(os.sep, '/')
                mod = module_of(rel)
                if mod is None:
                    continue
                modules.add(mod)
                with open(path, encoding='utf-8', errors='replace') as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = m.group(2) or 'online'
                        if target != mod:
                            edges[mod][target].add(rel)
    return modules, edges


def strongly_connected(modules, edges):
    """Tarjan's algorithm; returns the components with more than one module."""
    index, low, on_stack, stack, out = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, {})):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                out.append(sorted(comp))

    for v in sorted(modules | set(edges)):
        if v not in index:
            visit(v)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
    parser.add_argument('--files', action='store_true', help='list the files behind each edge')
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    if not os.path.isdir(os.path.join(root, 'engine')):
        print(f'module_graph: {root}: no engine/ folder', file=sys.stderr)
        return 2

    modules, edges = read_graph(root)
    for mod in sorted(modules):
        targets = sorted(edges.get(mod, {}))
        print(f"{mod} -> {', '.join(targets) if targets else '(nothing)'}")
        if args.files:
            for t in targets:
                for f in sorted(edges[mod][t]):
                    print(f'    {t}: {f}')

    cycles = strongly_connected(modules, edges)
    if not cycles:
        print('no cycle')
        return 0
    for comp in cycles:
        print(f"cycle: {' <-> '.join(comp)}", file=sys.stderr)
        members = set(comp)
        for a in comp:
            for b in sorted(edges.get(a, {})):
                if b in members:
                    files = sorted(edges[a][b])
                    more = f' (+{len(files) - 1} more)' if len(files) > 1 else ''
                    print(f'    {a} -> {b}: {files[0]}{more}', file=sys.stderr)
    return 1


if __name__ == '__main__':
    sys.exit(main())
