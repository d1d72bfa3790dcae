#!/usr/bin/env python3
"""Validate a word-book catalogue directory (catalogue.json + one word list per book).

Usage:
    python3 check_catalogue.py [DIR] [--min-words N] [--id-stride S]

DIR defaults to the directory of this script (the demo catalogue the server
ships). Word ids of book B must lie in (B*S, B*S + S); S is 100000 for the demo
catalogue and 1000000 for books written by generate_synthetic.py.
Exits non-zero and lists every problem found.
"""
import argparse
import json
import pathlib
import re
import sys

IPA_SYMBOLS = set("bdfhijklmnprstuvwzæɑɔəɚɝɛɪʊʌθðʃʒŋɡˈˌ")
# Letters that only occur as the first half of a diphthong in our transcription.
DIPHTHONG_HEADS = {"a": "ɪʊ", "e": "ɪ", "o": "ʊ"}
EN_END = re.compile(r"""[.!?]["'”’)]?$""")
ZH_END = re.compile(r"[。！？…]”?$")
POS_RE = re.compile(r"^(n|v|adj|adv|prep|conj|pron|num|art|int|aux)\.$")


def ipa_problems(ipa):
    if len(ipa) < 3 or ipa[0] != "/" or ipa[-1] != "/":
        return ["phonetic must be wrapped in slashes"]
    body = ipa[1:-1]
    out = []
    for i, ch in enumerate(body):
        if ch in DIPHTHONG_HEADS:
            nxt = body[i + 1] if i + 1 < len(body) else ""
            if nxt not in DIPHTHONG_HEADS[ch]:
                out.append(f"'{ch}' not followed by {DIPHTHONG_HEADS[ch]!r}")
        elif ch not in IPA_SYMBOLS:
            out.append(f"unexpected symbol {ch!r}")
    return out


def check_word(w, book_id, stride, where):
    errs = []

    def err(msg):
        errs.append(f"{where}: {msg}")

    if not isinstance(w, dict):
        return [f"{where}: entry is not an object"]
    wid = w.get("id")
    if not isinstance(wid, int) or isinstance(wid, bool):
        err("id is not an integer")
    elif not book_id * stride < wid < (book_id + 1) * stride:
        err(f"id {wid} outside the range of book {book_id}")
    if w.get("book_id") != book_id:
        err(f"book_id {w.get('book_id')!r} does not match book {book_id}")
    for key in ("word", "pos", "phonetic", "definition", "mnemonic"):
        v = w.get(key)
        if not isinstance(v, str) or not v.strip():
            err(f"{key} is empty")
        elif v != v.strip():
            err(f"{key} has surrounding whitespace")
    if isinstance(w.get("pos"), str) and w["pos"] and not POS_RE.match(w["pos"]):
        err(f"unknown part of speech {w['pos']!r}")
    if isinstance(w.get("phonetic"), str) and w["phonetic"]:
        for p in ipa_problems(w["phonetic"]):
            err(f"phonetic {w['phonetic']}: {p}")
    sents, trans = w.get("sentences"), w.get("translations")
    if not isinstance(sents, list) or not isinstance(trans, list):
        err("sentences/translations must be arrays")
    else:
        if len(sents) != len(trans):
            err(f"{len(sents)} sentences but {len(trans)} translations")
        if not 1 <= len(sents) <= 2:
            err(f"{len(sents)} sentences (expected 1 or 2)")
        for s in sents:
            if not isinstance(s, str) or not EN_END.search(s.strip()):
                err(f"sentence lacks final punctuation: {s!r}")
        for t in trans:
            if not isinstance(t, str) or not ZH_END.search(t.strip()):
                err(f"translation lacks final punctuation: {t!r}")
    for key in ("synonyms", "antonyms"):
        v = w.get(key)
        if not isinstance(v, list) or not all(isinstance(x, str) and x.strip() for x in v):
            err(f"{key} must be an array of non-empty strings")
    # Leftovers of a broken source conversion show up as raw separators.
    for key in ("definition", "mnemonic", "word"):
        v = w.get(key)
        if isinstance(v, str) and ("|" in v or "=>" in v or "\\n" in v):
            err(f"{key} contains a raw separator: {v!r}")
    return errs


def check_dir(d, min_words, stride):
    errors = []
    counts = []
    cat_path = d / "catalogue.json"
    try:
        books = json.loads(cat_path.read_text(encoding="utf-8"))
    except (OSError, ValueError) as e:
        return [f"{cat_path}: {e}"], counts
    if not isinstance(books, list) or not books:
        return [f"{cat_path}: must be a non-empty array"], counts
    seen_ids, seen_books = {}, set()
    total = 0
    for n, b in enumerate(books):
        where = f"catalogue.json[{n}]"
        if not isinstance(b, dict):
            errors.append(f"{where}: not an object")
            continue
        bid = b.get("id")
        if not isinstance(bid, int) or isinstance(bid, bool) or bid <= 0:
            errors.append(f"{where}: id must be a positive integer")
            continue
        if bid in seen_books:
            errors.append(f"{where}: duplicate book id {bid}")
        seen_books.add(bid)
        for key in ("name", "category", "words"):
            if not isinstance(b.get(key), str) or not b[key].strip():
                errors.append(f"{where}: {key} is empty")
        if not isinstance(b.get("cover_url"), str):
            errors.append(f"{where}: cover_url must be a string")
        fname = b.get("words")
        if not isinstance(fname, str) or "/" in fname or "\\" in fname or fname.startswith("."):
            errors.append(f"{where}: words must be a plain file name")
            continue
        try:
            words = json.loads((d / fname).read_text(encoding="utf-8"))
        except (OSError, ValueError) as e:
            errors.append(f"{fname}: {e}")
            continue
        if not isinstance(words, list) or not words:
            errors.append(f"{fname}: must be a non-empty array")
            continue
        spellings = set()
        for i, w in enumerate(words):
            where_w = f"{fname}[{i}]"
            errors.extend(check_word(w, bid, stride, where_w))
            if not isinstance(w, dict):
                continue
            wid = w.get("id")
            if isinstance(wid, int):
                if wid in seen_ids:
                    errors.append(f"{where_w}: id {wid} already used by {seen_ids[wid]}")
                else:
                    seen_ids[wid] = where_w
            spelling = str(w.get("word", "")).strip().lower()
            if spelling in spellings:
                errors.append(f"{where_w}: duplicate word {spelling!r} in book {bid}")
            spellings.add(spelling)
        counts.append((bid, b.get("name", ""), fname, len(words)))
        total += len(words)
    if total < min_words:
        errors.append(f"only {total} words in total (at least {min_words} required)")
    return errors, counts


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("dir", nargs="?", default=str(pathlib.Path(__file__).resolve().parent))
    ap.add_argument("--min-words", type=int, default=600)
    ap.add_argument("--id-stride", type=int, default=100000)
    a = ap.parse_args()
    errors, counts = check_dir(pathlib.Path(a.dir), a.min_words, a.id_stride)
    for bid, name, fname, n in counts:
        print(f"book {bid} {name} ({fname}): {n} words")
    print(f"total: {sum(c[3] for c in counts)} words in {len(counts)} books")
    for e in errors[:200]:
        print("ERROR", e, file=sys.stderr)
    if len(errors) > 200:
        print(f"... and {len(errors) - 200} more errors", file=sys.stderr)
    if errors:
        sys.exit(1)
    print("OK")


if __name__ == "__main__":
    main()
