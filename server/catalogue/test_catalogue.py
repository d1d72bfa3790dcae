"""Checks for the shipped demo catalogue and the synthetic book generator.

Run from this directory:  python3 -m unittest test_catalogue
"""
import json
import pathlib
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import check_catalogue  # noqa: E402


def generate(out, words, book_id, seed=1):
    subprocess.run([sys.executable, str(HERE / "generate_synthetic.py"), "--words", str(words),
                    "--book-id", str(book_id), "--out", str(out), "--seed", str(seed)],
                   check=True, capture_output=True)


class DemoCatalogue(unittest.TestCase):
    def test_demo_catalogue_is_valid_and_covers_every_level(self):
        errors, counts = check_catalogue.check_dir(HERE, 600, 100000)
        self.assertEqual(errors, [])
        books = json.loads((HERE / "catalogue.json").read_text(encoding="utf-8"))
        categories = {b["category"] for b in books}
        self.assertTrue({"初中", "高中", "大学"} <= categories)
        self.assertTrue(any("词根词缀" in b["name"] for b in books))


class SyntheticBook(unittest.TestCase):
    def test_output_passes_the_catalogue_check(self):
        with tempfile.TemporaryDirectory() as d:
            generate(d, 3000, 7)
            errors, counts = check_catalogue.check_dir(pathlib.Path(d), 3000, 1_000_000)
            self.assertEqual(errors, [])
            words = json.loads((pathlib.Path(d) / counts[0][2]).read_text(encoding="utf-8"))
            self.assertEqual([w["id"] for w in words], [7_000_000 + i for i in range(1, 3001)])

    def test_same_seed_same_bytes_other_seed_other_words(self):
        with tempfile.TemporaryDirectory() as d:
            base = pathlib.Path(d)
            generate(base / "a", 500, 3, seed=5)
            generate(base / "b", 500, 3, seed=5)
            generate(base / "c", 500, 3, seed=6)
            a = (base / "a" / "synthetic_3.json").read_bytes()
            self.assertEqual(a, (base / "b" / "synthetic_3.json").read_bytes())
            self.assertNotEqual(a, (base / "c" / "synthetic_3.json").read_bytes())


if __name__ == "__main__":
    unittest.main()
