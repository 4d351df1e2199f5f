"""The layers check (tools/checks/layers_check.py) on a copy of the tree: it passes the tree as it
is, and fails, naming the file, line and layers, on each fault seeded into the copy."""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE_DIR = pathlib.Path(os.environ["FGEN_SOURCE_DIR"])
CHECK = SOURCE_DIR / "tools" / "checks" / "layers_check.py"


class LayersCheck(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.folder.name)
        for tree in ("sim", "firmware", "lib"):
            shutil.copytree(SOURCE_DIR / tree, self.root / tree)

    def tearDown(self):
        self.folder.cleanup()

    def check(self):
        return subprocess.run([sys.executable, CHECK, "--root", self.root], capture_output=True, text=True)

    def seed(self, relative, line):
        """Adds `line` after the first line of `relative`; returns its line number."""
        path = self.root / relative
        first, rest = path.read_text().split("\n", 1)
        path.write_text(f"{first}\n{line}\n{rest}")
        return 2

    def test_the_tree_as_it_is_passes(self):
        result = self.check()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("fgsim: base, debug < soc < board < core < instruments < frontend < bench", result.stdout)

    def test_upward_includes_fail_and_are_named(self):
        cases = [  # (file, include seeded, what the check says)
            ("sim/soc/uart.cpp", '#include "core/machine.h"', 'runs from soc to core, above it'),
            ("sim/core/nvic.cpp", '#include "frontend/script.h"', 'runs from core to frontend, above it'),
            ("sim/base/scheduler.cpp", '#include "debug/rsp_packet.h"', 'runs from base to debug, beside it'),
            ("sim/debug/rsp_packet.cpp", '#include "base/time.h"', 'runs from debug to base, beside it'),
            ("firmware/lcd_tools/touch.cpp", '#include "homeScreen/homeScreen.h"',
             'runs from drivers to screens, above it'),
            ("firmware/board/board_wiring.h", '#include "lcd_tools/touch.h"', 'runs from board to drivers'),
            ("firmware/screens/widgets.h", '#include "homeScreen/homeScreen.h"',
             'runs from screen parts to screens, above it'),
            ("firmware/homeScreen/homeScreen.cpp", '#include "myUart/commandLine.h"',
             'runs from screens to console, beside it'),
            ("firmware/myUart/textToFloat.cpp", '#include "grDispMain/grDispMain.h"', 'runs from console to main'),
            ("lib/grlib/src/widget.cpp", '#include "driverlib/gpio.h"', 'runs from grlib to driverlib, beside it'),
            ("firmware/myUart/myUart.cpp", '#include "myUart/commandLine.h"', 'runs from drivers to console'),
            ("lib/ring/include/ring/ring.h", '#include "grlib/widget.h"', 'runs from ring to grlib, above it'),
        ]
        for relative, include, said in cases:
            with self.subTest(relative=relative):
                path = self.root / relative
                original = path.read_text()
                number = self.seed(relative, include)
                result = self.check()
                path.write_text(original)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(f"{relative}:{number}: {include} {said}", result.stderr)
                self.assertEqual(result.stderr.count("runs from"), 1, result.stderr)

    def test_unresolved_include_and_unplaced_source_fail(self):
        number = self.seed("sim/soc/gpio.cpp", '#include "soc/no_such_model.h"')
        (self.root / "sim" / "tools").mkdir()
        (self.root / "sim" / "tools" / "helper.cpp").write_text("int helper() { return 0; }\n")
        result = self.check()
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f'sim/soc/gpio.cpp:{number}: #include "soc/no_such_model.h" found neither', result.stderr)
        self.assertIn("sim/tools/helper.cpp: in no layer of fgsim", result.stderr)


if __name__ == "__main__":
    unittest.main()
