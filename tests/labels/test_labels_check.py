"""The labels check (tools/checks/labels_check.py) on saved test listings: it fails on a
test without an area label and names it, and passes when every test has one."""
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "tools" / "checks" / "labels_check.py"


def listed(name, labels):
    properties = [{"name": "LABELS", "value": labels}] if labels is not None else []
    return {"name": name, "command": ["true"], "properties": properties}


class LabelsCheck(unittest.TestCase):
    def check(self, tests):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "tests.json")
            with open(path, "w", encoding="utf-8") as out:
                json.dump({"kind": "ctestInfo", "tests": tests}, out)
            return subprocess.run([sys.executable, CHECK, "--tests-json", path, "console", "screens"],
                                  capture_output=True, text=True)

    def test_every_test_with_an_area_passes(self):
        result = self.check([listed("A.B", ["console"]), listed("C.D", ["screens", "system"])])
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_test_without_labels_fails_and_is_named(self):
        result = self.check([listed("A.B", ["console"]), listed("Lost.Test", None)])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("Lost.Test carries no area label (its labels: none)", result.stderr)

    def test_extra_label_alone_is_not_an_area(self):
        result = self.check([listed("Board.Test", ["system"])])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("Board.Test carries no area label (its labels: system)", result.stderr)


if __name__ == "__main__":
    unittest.main()
