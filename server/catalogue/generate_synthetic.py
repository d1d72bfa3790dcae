#!/usr/bin/env python3
"""Write a large synthetic word book for benchmarks.

    python3 generate_synthetic.py --words 50000 --book-id 90 --out /tmp/bigbook [--seed 1]

Produces DIR/catalogue.json (a single book entry) and DIR/synthetic_<ID>.json in
the same format as the demo books. Word ids are ID*1000000 + i (i = 1..N).
The words are invented but pronounceable, with matching IPA, Chinese
definitions, two example sentences with translations, synonyms, antonyms and a
mnemonic of roughly the same length as the real entries. The output depends
only on the arguments, so the same seed always yields byte-identical files.
Standard library only; 50,000 words take well under a few seconds.
"""
import argparse
import json
import pathlib
import random
import sys

MAX_WORDS = 999_999  # ids must stay below (ID+1)*1000000

# (spelling, IPA) pieces. Medial onsets are single consonants so that the
# spelling never piles up unreadable consonant clusters.
ONSETS = [("b", "b"), ("br", "br"), ("bl", "bl"), ("c", "k"), ("cr", "kr"), ("cl", "kl"),
          ("d", "d"), ("dr", "dr"), ("f", "f"), ("fl", "fl"), ("fr", "fr"), ("g", "ɡ"),
          ("gr", "ɡr"), ("gl", "ɡl"), ("h", "h"), ("j", "dʒ"), ("k", "k"), ("l", "l"),
          ("m", "m"), ("n", "n"), ("p", "p"), ("pr", "pr"), ("pl", "pl"), ("r", "r"),
          ("s", "s"), ("st", "st"), ("sp", "sp"), ("sl", "sl"), ("sn", "sn"), ("t", "t"),
          ("tr", "tr"), ("th", "θ"), ("sh", "ʃ"), ("ch", "tʃ"), ("v", "v"), ("w", "w"),
          ("qu", "kw"), ("z", "z"), ("", "")]
MEDIAL_ONSETS = [("b", "b"), ("d", "d"), ("f", "f"), ("g", "ɡ"), ("l", "l"), ("m", "m"),
                 ("n", "n"), ("p", "p"), ("r", "r"), ("s", "s"), ("t", "t"), ("v", "v"),
                 ("z", "z")]
STRESSED = [("a", "æ"), ("e", "ɛ"), ("i", "ɪ"), ("o", "ɑ"), ("u", "ʌ"), ("ee", "i"),
            ("oo", "u"), ("oa", "oʊ"), ("ou", "aʊ"), ("oi", "ɔɪ"), ("ea", "i"),
            ("ar", "ɑr"), ("or", "ɔr"), ("er", "ɝ")]
UNSTRESSED = [("a", "ə"), ("e", "ə"), ("i", "ɪ"), ("o", "ə"), ("u", "ə")]
CODAS = [("n", "n"), ("m", "m"), ("l", "l"), ("s", "s"), ("t", "t"), ("d", "d"),
         ("ck", "k"), ("nd", "nd"), ("nt", "nt"), ("st", "st"), ("sk", "sk"),
         ("ng", "ŋ"), ("x", "ks"), ("p", "p"), ("ft", "ft"), ("mp", "mp")]
MEDIAL_CODAS = [("", ""), ("", ""), ("n", "n"), ("m", "m"), ("l", "l"), ("s", "s"), ("t", "t")]

SUFFIXES = {
    "n.": [("tion", "ʃən"), ("ment", "mənt"), ("ness", "nəs"), ("ity", "əti"), ("er", "ɚ"),
           ("ism", "ɪzəm"), ("ance", "əns"), ("ist", "ɪst"), ("", "")],
    "v.": [("ate", "eɪt"), ("ize", "aɪz"), ("ify", "əfaɪ"), ("en", "ən"), ("", "")],
    "adj.": [("ous", "əs"), ("able", "əbəl"), ("al", "əl"), ("ive", "ɪv"), ("ic", "ɪk"),
             ("ful", "fəl"), ("less", "ləs"), ("ent", "ənt")],
    "adv.": [("ously", "əsli"), ("ally", "əli"), ("ively", "ɪvli"), ("ly", "li")],
}
POS_WEIGHTS = [("n.", 45), ("v.", 28), ("adj.", 20), ("adv.", 7)]
# Invented words containing these are thrown away and drawn again.
BLOCKED = ("fuck", "shit", "cunt", "nig", "fag", "lesb", "dick", "cock", "rape", "sex",
           "slut", "whor", "puss", "anal", "anus", "porn", "bitch", "nazi", "kill")

SENSES = {
    "n.": ["装置", "机制", "协定", "现象", "程序", "结构", "纪律", "储备", "仪式", "档案",
           "范畴", "契约", "指标", "框架", "通道", "配额", "样本", "途径", "准则", "要素",
           "遗迹", "资格", "屏障", "轨迹", "许可", "盟约", "凭证", "比例", "层级", "惯例",
           "补贴", "议程", "枢纽", "模式", "系数", "片段", "纤维", "矿藏", "容器", "薪酬",
           "职责", "信号", "诊断", "疗程", "债务", "赛季", "流派", "剧目", "货币", "航线",
           "聚会", "气候", "地貌", "土壤", "器官", "晶体", "合金", "工具", "标本", "手稿"],
    "v.": ["调整", "核实", "延长", "分配", "折叠", "吸收", "包装", "修订", "评估", "压缩",
           "转移", "拆除", "批准", "陈列", "衡量", "融合", "暂停", "追踪", "记录", "恢复",
           "激活", "授予", "清点", "筛选", "加固", "扫描", "粉碎", "搅拌", "归档", "复制",
           "辨认", "协调", "排练", "改编", "部署", "起草", "运送", "储存", "预订", "整理"],
    "adj.": ["稳定的", "稀有的", "临时的", "透明的", "缓慢的", "潮湿的", "坚固的", "模糊的",
             "紧凑的", "昂贵的", "正式的", "谨慎的", "繁忙的", "陡峭的", "灵敏的", "原始的",
             "多余的", "可靠的", "零散的", "迟钝的", "耐用的", "古怪的", "温和的", "苛刻的",
             "隐秘的", "显著的", "充足的", "匮乏的", "锋利的", "柔软的"],
    "adv.": ["缓慢地", "谨慎地", "频繁地", "公开地", "暂时地", "完全地", "逐渐地", "明显地",
             "偶尔地", "严格地", "轻声地", "勉强地", "迅速地", "稳定地", "随意地"],
}

# {w} word, {a} article for the word, {z} first sense, {y} first sense without 的/地
TEMPLATES = {
    "n.": [
        ("The {w} was discussed at length during the meeting.", "会议期间大家详细讨论了这个{z}。"),
        ("Every {w} in the report had been checked twice.", "报告中的每一个{z}都核查过两遍。"),
        ("She spent the whole afternoon studying the {w}.", "她花了整个下午研究这个{z}。"),
        ("Without a clear {w}, the project soon fell behind schedule.", "由于没有明确的{z}，项目很快就落后于计划了。"),
        ("The museum keeps {a} {w} from the last century in a glass case.", "博物馆把一个上世纪的{z}存放在玻璃柜里。"),
        ("Nobody expected the {w} to change so quickly.", "没人料到这个{z}会变化得这么快。"),
    ],
    "v.": [
        ("We need to {w} the figures before Friday.", "我们需要在星期五之前{z}这些数据。"),
        ("The engineers decided to {w} the old system.", "工程师们决定{z}旧的系统。"),
        ("It took them two weeks to {w} all the files.", "他们花了两周时间才{z}完所有文件。"),
        ("Please {w} the documents and send them back.", "请{z}这些文件，然后寄回来。"),
        ("He tried to {w} the plan, but nobody listened.", "他试图{z}这个计划，但没人理会。"),
    ],
    "adj.": [
        ("The results were surprisingly {w}.", "结果出人意料地{y}。"),
        ("It was {a} {w} choice for such a small town.", "对这样一个小镇来说，这是一个{z}选择。"),
        ("The weather here is rather {w} in spring.", "这里春天的天气相当{y}。"),
        ("Her answer sounded {w} to most of the class.", "在班上大多数人听来，她的回答很{y}。"),
    ],
    "adv.": [
        ("She {w} opened the letter.", "她{z}打开了那封信。"),
        ("Prices rose {w} over the summer.", "整个夏天物价都在{z}上涨。"),
        ("He answered the question {w}.", "他{z}回答了这个问题。"),
        ("The crowd moved {w} towards the gate.", "人群{z}朝大门移动。"),
    ],
}

HINTS = [("brand", "品牌"), ("stone", "石头"), ("plan", "计划"), ("frost", "霜"),
         ("glass", "玻璃"), ("cloud", "云"), ("track", "轨道"), ("spring", "春天"),
         ("bridge", "桥"), ("train", "火车"), ("shell", "贝壳"), ("storm", "风暴"),
         ("paper", "纸"), ("lamp", "灯"), ("river", "河"), ("garden", "花园"),
         ("metal", "金属"), ("market", "市场"), ("ticket", "票"), ("silver", "银")]
LINKS = ["看到{h}就想到{y}", "{h}和{y}总是连在一起", "把{h}当作{y}的象征", "从{h}引申出{y}"]


def make_word(rng, pos):
    """Return (spelling, ipa) for a new pronounceable word of the given part of speech."""
    onset = rng.choice(ONSETS)
    vowel = rng.choice(STRESSED)
    suffix = rng.choice(SUFFIXES[pos])
    n_medial = rng.choices((0, 1, 2), (50, 40, 10))[0]
    if len(suffix[0]) >= 3:
        n_medial = min(n_medial, 1)  # keep long derived words at a realistic length
    # A closed last syllable keeps vowel-initial suffixes from merging with the stem.
    need_coda = (n_medial == 0 and (suffix[0] == "" or suffix[0][0] in "aeiou")) or rng.random() < 0.5
    coda = rng.choice(CODAS) if n_medial == 0 and need_coda else rng.choice(MEDIAL_CODAS)
    if vowel[1].endswith("r") and coda[0].startswith("r"):
        coda = ("", "")
    spell = [onset[0], vowel[0], coda[0]]
    ipa = ["ˈ", onset[1], vowel[1], coda[1]]
    for k in range(n_medial):
        o = rng.choice(MEDIAL_ONSETS)
        v = rng.choice(UNSTRESSED)
        last = k == n_medial - 1
        c = rng.choice(CODAS) if last and (suffix[0] == "" or suffix[0][0] in "aeiou") else rng.choice(MEDIAL_CODAS)
        spell += [o[0], v[0], c[0]]
        ipa += [o[1], v[1], c[1]]
    spell.append(suffix[0])
    ipa.append(suffix[1])
    return "".join(spell), "/" + "".join(ipa) + "/"


def article(word):
    return "an" if word[0] in "aeiou" else "a"


def make_entry(rng, wid, book_id, word, ipa, pos, pool):
    senses = rng.sample(SENSES[pos], rng.choices((1, 2, 3), (30, 50, 20))[0])
    definition = "；".join(senses)
    if rng.random() < 0.2:
        other = rng.choice([p for p in SENSES if p != pos])
        definition = f"{pos} {definition}\n{other} " + "；".join(rng.sample(SENSES[other], rng.choice((1, 2))))
    z = senses[0]
    y = z[:-1] if z[-1] in "的地" else z
    fill = {"w": word, "a": article(word), "z": z, "y": y}
    chosen = rng.sample(TEMPLATES[pos], 2)
    sentences = [en.format(**fill) for en, _ in chosen]
    translations = [zh.format(**fill) for _, zh in chosen]
    same_pos = pool[pos]
    synonyms = rng.sample(same_pos, min(len(same_pos), rng.choice((0, 1, 2, 2, 3))))
    antonyms = rng.sample(same_pos, min(len(same_pos), rng.choice((0, 0, 1, 2))))
    antonyms = [a for a in antonyms if a not in synonyms]
    cut = max(2, len(word) // 2)
    hint, hint_zh = rng.choice(HINTS)
    link = rng.choice(LINKS).format(h=hint_zh, y=y)
    mnemonic = f"{word[:cut]}(联想 {hint} {hint_zh}) + {word[cut:]} → {link} → {z}"
    return {
        "id": wid, "book_id": book_id, "word": word, "pos": pos, "phonetic": ipa,
        "definition": definition, "sentences": sentences, "translations": translations,
        "synonyms": synonyms, "antonyms": antonyms, "mnemonic": mnemonic,
    }


def generate(n, book_id, seed):
    rng = random.Random(seed)
    seen = set()
    pool = {p: [] for p in SUFFIXES}
    pos_names = [p for p, _ in POS_WEIGHTS]
    pos_weights = [w for _, w in POS_WEIGHTS]
    words = []
    for i in range(1, n + 1):
        pos = rng.choices(pos_names, pos_weights)[0]
        while True:
            word, ipa = make_word(rng, pos)
            if len(word) >= 3 and word not in seen and not any(b in word for b in BLOCKED):
                break
        seen.add(word)
        words.append(make_entry(rng, book_id * 1_000_000 + i, book_id, word, ipa, pos, pool))
        bucket = pool[pos]
        if len(bucket) < 400:
            bucket.append(word)
        else:
            bucket[rng.randrange(400)] = word
    return words


def main():
    ap = argparse.ArgumentParser(description="Write a large synthetic word book for benchmarks.")
    ap.add_argument("--words", type=int, required=True, help=f"number of words (1..{MAX_WORDS})")
    ap.add_argument("--book-id", type=int, required=True, help="book id (positive integer)")
    ap.add_argument("--out", required=True, help="output directory (created if missing)")
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    if not 1 <= a.words <= MAX_WORDS:
        sys.exit(f"--words must be between 1 and {MAX_WORDS}")
    if a.book_id < 1:
        sys.exit("--book-id must be a positive integer")
    out = pathlib.Path(a.out)
    out.mkdir(parents=True, exist_ok=True)
    fname = f"synthetic_{a.book_id}.json"
    words = generate(a.words, a.book_id, a.seed)
    with open(out / fname, "w", encoding="utf-8") as f:
        json.dump(words, f, ensure_ascii=False)
        f.write("\n")
    book = [{"id": a.book_id, "name": f"压测词书（{a.words}词）", "category": "压测",
             "cover_url": "", "words": fname}]
    (out / "catalogue.json").write_text(json.dumps(book, ensure_ascii=False, indent=2) + "\n",
                                        encoding="utf-8")
    print(f"wrote {a.words} words to {out / fname}")


if __name__ == "__main__":
    main()
