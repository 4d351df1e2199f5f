"""The labels check (tools/checks/labels_check.py) on saved test listings: it fails on a
test without an area label, on an area no test carries and on a test folder that holds
no test, naming each, and passes when every test has an area and every area and folder
a test."""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "tools" / "checks" / "labels_check.py"


CONSOLE = "/build/tests/console"
CONSOLE_BOARD = "/build/tests/console/board"
SCREENS = "/build/tests/screens"


def listed(name, labels, folder=CONSOLE):
    properties = [{"name": "LABELS", "value": labels}] if labels is not None else []
    properties.append({"name": "WORKING_DIRECTORY", "value": folder})
    return {"name": name, "command": ["true"], "properties": properties}


class LabelsCheck(unittest.TestCase):
    def check(self, tests, folders=()):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "tests.json")
            with open(path, "w", encoding="utf-8") as out:
                json.dump({"kind": "ctestInfo", "tests": tests}, out)
            options = [f"--folder={name}" for name in folders]
            return subprocess.run([sys.executable, CHECK, "--tests-json", path, *options, "console", "screens"],
                                  capture_output=True, text=True)

    def test_every_test_with_an_area_passes(self):
        result = self.check([listed("A.B", ["console"]), listed("B.C", ["console"], CONSOLE_BOARD),
                             listed("C.D", ["screens", "system"], SCREENS)],
                            folders=(CONSOLE, CONSOLE_BOARD, SCREENS + "/"))
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_test_without_labels_fails_and_is_named(self):
        result = self.check([listed("A.B", ["console"]), listed("Lost.Test", None)])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("Lost.Test carries no area label (its labels: none)", result.stderr)

    def test_extra_label_alone_is_not_an_area(self):
        result = self.check([listed("Board.Test", ["system"])])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("Board.Test carries no area label (its labels: system)", result.stderr)

    def test_area_without_tests_fails_and_is_named(self):
        result = self.check([listed("A.B", ["console"]), listed("C.D", ["console", "system"])])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("the area screens has no test", result.stderr)
        self.assertNotIn("the area console", result.stderr)

    def test_folder_without_tests_fails_and_is_named(self):
        # The area keeps its host tests; its board folder's tests are gone.
        result = self.check([listed("A.B", ["console"]), listed("C.D", ["screens"], SCREENS)],
                            folders=(CONSOLE, CONSOLE_BOARD, SCREENS))
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"the test folder built in {CONSOLE_BOARD} defines no test", result.stderr)
        self.assertEqual(result.stderr.count("defines no test"), 1, result.stderr)


if __name__ == "__main__":
    unittest.main()
