"""Shows that each image check fails on the fault it is there for.

Run with FGEN_ELF (the built image) and FGEN_LINKER_SCRIPT in the environment.
"""
import copy
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "checks"))
import image_checks  # noqa: E402

ELF = os.environ["FGEN_ELF"]
LINKER_SCRIPT = os.environ["FGEN_LINKER_SCRIPT"]


class ImageChecks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.image = image_checks.load_image(ELF)

    def broken(self, change):
        image = copy.deepcopy(self.image)
        change(image)
        return image_checks.check(image)

    def assertCaught(self, change, *fragments):
        problems = self.broken(change)
        self.assertTrue(problems, "the fault went unnoticed")
        text = "\n".join(problems)
        for fragment in fragments:
            self.assertIn(fragment, text)

    def test_built_image_passes(self):
        self.assertEqual(image_checks.check(self.image), [])

    def test_built_image_layout(self):
        sym = self.image.symbols
        self.assertEqual(len(self.image.vectors), 155)
        self.assertEqual(self.image.vectors[1], sym["ResetISR"].value)
        self.assertEqual(self.image.vectors[21], sym["UART0_Handler"].value)
        self.assertEqual(self.image.vectors[33], sym["TouchScreenIntHandler"].value)
        self.assertEqual(self.image.vectors[16 + 41], 0)
        self.assertEqual(self.image.vectors[154], sym["IntDefaultHandler"].value)

    def test_wrong_handler_in_each_named_slot(self):
        for slot in (1, 2, 3, 21, 33):
            with self.subTest(slot=slot):
                default = self.image.symbols["IntDefaultHandler"].value
                self.assertCaught(lambda im: im.vectors.__setitem__(slot, default), f"slot {slot} ")

    def test_default_slot_left_empty(self):
        for slot in (4, 11, 14, 16, 20, 22, 154):
            with self.subTest(slot=slot):
                self.assertCaught(lambda im: im.vectors.__setitem__(slot, 0), f"slot {slot} ")

    def test_reserved_slot_filled(self):
        for slot in (7, 10, 13, 16 + 41, 16 + 64, 16 + 91, 16 + 115):
            with self.subTest(slot=slot):
                handler = self.image.symbols["IntDefaultHandler"].value
                self.assertCaught(lambda im: im.vectors.__setitem__(slot, handler), f"slot {slot} is reserved")

    def test_handler_without_thumb_bit(self):
        self.assertCaught(lambda im: im.vectors.__setitem__(1, im.vectors[1] & ~1), "slot 1 ")

    def test_stack_pointer_not_at_stack_end(self):
        self.assertCaught(lambda im: im.vectors.__setitem__(0, im.vectors[0] - 4), "slot 0")

    def test_table_short_or_moved(self):
        self.assertCaught(lambda im: setattr(im, "vectors", im.vectors[:154]), "154 vector words")
        self.assertCaught(lambda im: setattr(im.symbols["g_pfnVectors"], "value", 4), "not at flash address 0")
        self.assertCaught(lambda im: setattr(im.symbols["g_pfnVectors"], "size", 616), "616 bytes")

    def test_stack_size_and_placement(self):
        self.assertCaught(lambda im: setattr(im.symbols["pui32Stack"], "size", 256), "256 bytes")
        self.assertCaught(lambda im: setattr(im.symbols["pui32Stack"], "section", ".data"), "not in the zero")

    def test_constructor_section_with_content(self):
        def add_constructors(im):
            im.sections[".init_array"] = image_checks.Section(".init_array", 14, 3, 0x1000, 0x1000, 4)
        self.assertCaught(add_constructors, ".init_array holds 4 bytes")

    def test_delay_loop_altered(self):
        wide_branch = bytes.fromhex("01387ff4fdaf7047")
        self.assertCaught(lambda im: setattr(im, "delay_loop", wide_branch[:6]), "SysCtlDelay")
        self.assertCaught(lambda im: setattr(im.symbols["SysCtlDelay"], "size", 8), "SysCtlDelay")
        self.assertCaught(lambda im: im.symbols.pop("SysCtlDelay"), "no symbol SysCtlDelay")

    def test_wrong_entry_point(self):
        self.assertCaught(lambda im: setattr(im, "entry", im.entry + 2), "entry point")

    def test_not_an_elf_file(self):
        with tempfile.NamedTemporaryFile(suffix=".elf") as f:
            f.write(b"not an image")
            f.flush()
            with self.assertRaises(image_checks.ImageError):
                image_checks.load_image(f.name)


class LinkerScript(unittest.TestCase):
    def test_a_static_constructor_fails_the_link(self):
        with tempfile.TemporaryDirectory() as tmp:
            source = os.path.join(tmp, "ctor.cpp")
            with open(source, "w") as f:
                f.write("int read();\nint value = read();\nint main() { return value; }\n")
            flags = ["-mcpu=cortex-m4", "-mthumb", "-mfloat-abi=hard", "-mfpu=fpv4-sp-d16", "-Os",
                     "-nostartfiles", "--specs=nano.specs", "-Wl,--defsym=read=0", "-T", LINKER_SCRIPT]
            result = subprocess.run(["arm-none-eabi-g++", *flags, "-o", os.path.join(tmp, "ctor.elf"), source],
                                    capture_output=True, text=True)
            self.assertNotEqual(result.returncode, 0, "linked despite a static constructor")
            self.assertIn("static constructors are not run by ResetISR", result.stderr)


if __name__ == "__main__":
    unittest.main()
