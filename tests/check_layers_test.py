#!/usr/bin/env python3
"""The layering check finds an include that reaches up, however it is
spelt, and lets every allowed one through."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

TOOLS = pathlib.Path(__file__).resolve().parent.parent / "tools"
sys.path.insert(0, str(TOOLS))
import check_layers  # noqa: E402

# Headers every case's tree holds.
TREE = ["base/door.h", "screen/display.h", "door/vestib.h", "dropfiles/getsys.h",
        "platform/link.h", "app/menu.h"]

# (file, its include line, whether the check must report it)
CASES = [
    ("base/door.h", '#include "screen/display.h"', True),
    ("base/door.h", '#include "dropfiles/getsys.h"', True),
    ("screen/display.h", '#include "door/vestib.h"', True),
    ("screen/display.h", '#include <door/vestib.h>', True),
    ("screen/display.cpp", '#include "../door/vestib.h"', True),
    ("screen/display.cpp", '  #  include "door/later.h"', True),  # not there yet
    ("platform/link.cpp", '#include "door/vestib.h"', True),
    ("platform/link.cpp", '#include "screen/display.h"', True),
    ("console/main.cpp", '#include "app/menu.h"', True),
    ("screen/display.h", '#include "base/door.h"', False),
    ("screen/display.cpp", '#include "display.h"', False),
    ("door/vestib.cpp", '#include "dropfiles/getsys.h"', False),
    ("dropfiles/getsys.cpp", '#include "door/vestib.h"', False),
    ("platform/link.cpp", '#include "base/door.h"', False),
    ("app/menu.cpp", '#include "platform/link.h"', False),
    ("base/door.h", '#include <string>', False),
    ("tests/menu_test.cpp", '#include "app/menu.h"', False),
]


def make_tree(root, source, line):
    for header in TREE:
        (root / header).parent.mkdir(parents=True, exist_ok=True)
        (root / header).write_text("#pragma once\n")
    (root / source).parent.mkdir(parents=True, exist_ok=True)
    (root / source).write_text(f"// {source}\n{line}\n")


class CheckLayersTest(unittest.TestCase):
    def test_reports_exactly_the_includes_that_reach_up(self):
        for source, line, forbidden in CASES:
            with self.subTest(source=source, line=line), tempfile.TemporaryDirectory() as tmp:
                root = pathlib.Path(tmp)
                make_tree(root, source, line)
                found, _ = check_layers.violations(root)
                self.assertEqual([(where, number) for where, number, _ in found],
                                 [(source, 2)] if forbidden else [])

    def test_exit_status(self):
        script = TOOLS / "check_layers.py"
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            run = lambda: subprocess.run([sys.executable, script, "--root", root],
                                         capture_output=True, text=True)
            self.assertEqual(run().returncode, 2)  # nothing to check is no pass
            make_tree(root, "screen/display.cpp", '#include "base/door.h"')
            self.assertEqual(run().returncode, 0)
            make_tree(root, "screen/display.cpp", '#include "door/vestib.h"')
            result = run()
            self.assertEqual(result.returncode, 1)
            self.assertIn("screen/display.cpp:2:", result.stdout)


if __name__ == "__main__":
    unittest.main()
