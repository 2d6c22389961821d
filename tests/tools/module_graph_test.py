#!/usr/bin/env python3
"""Checks tools/module_graph.py on small trees written to a temp folder: it
sees the edges of headers and sources, names a cycle (direct or through a
third module) with a file that closes it, and passes a tree in layers."""

import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'module_graph.py')


def run_on(files):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'w') as f:
                f.write(text)
        done = subprocess.run([sys.executable, TOOL, '--root', root], capture_output=True, text=True)
        return done.returncode, done.stdout, done.stderr


class ModuleGraphTest(unittest.TestCase):
    def test_cases(self):
        cases = [
            # name, files, exit status, text expected on stdout, text expected on stderr
            ('layers', {
                'engine/include/engine/core/a.h': '#pragma once\n',
                'engine/src/core/a.cpp': '#include "engine/core/a.h"\n',
                'engine/include/engine/audio/b.h': '#include "engine/core/a.h"\n',
                'engine/src/runtime/e.cpp': '#include "engine/audio/b.h"\n#include "engine/core/a.h"\n',
                'online/src/o.cpp': '#include "engine/runtime/e.h"\n',
            }, 0, 'runtime -> audio, core', ''),
            ('two modules, header and source', {
                'engine/include/engine/core/a.h': '#pragma once\n',
                'engine/src/core/a.cpp': '#include "engine/audio/b.h"\n',
                'engine/include/engine/audio/b.h': '  #  include <engine/core/a.h>\n',
            }, 1, 'core -> audio', 'cycle: audio <-> core'),
            ('through a third', {
                'engine/src/core/a.cpp': '#include "engine/ui/c.h"\n',
                'engine/src/ui/c.cpp': '#include "engine/render/b.h"\n',
                'engine/src/render/b.cpp': '#include "engine/core/a.h"\n',
            }, 1, '', 'cycle: core <-> render <-> ui'),
            ('the engine back into the online code', {
                'online/src/o.cpp': '#include "engine/runtime/e.h"\n',
                'engine/src/runtime/e.cpp': '#include "online/o.h"\n',
            }, 1, 'runtime -> online', 'cycle: online <-> runtime'),
            ('a commented include is no edge', {
                'engine/src/core/a.cpp': '// #include "engine/audio/b.h"\n',
                'engine/src/audio/b.cpp': '#include "engine/core/a.h"\n',
            }, 0, 'core -> (nothing)', ''),
        ]
        for name, files, status, out, err in cases:
            with self.subTest(name):
                code, stdout, stderr = run_on(files)
                self.assertEqual(code, status, stdout + stderr)
                self.assertIn(out, stdout)
                self.assertIn(err, stderr)
                if status == 1:
                    self.assertRegex(stderr, r'-> \w+: (engine|online)/')

    def test_no_tree(self):
        code, _, stderr = run_on({'README': 'nothing here\n'})
        self.assertEqual(code, 2)
        self.assertIn('no engine/ folder', stderr)


if __name__ == '__main__':
    unittest.main()
