"""Builds lumox's main dictionaries for languages other than English (make_dictionary.py
--language de|fr|es|it|pt|nl calls build()).

Each dictionary is a ranked list of the words of one language, counted the way the text
transform will meet them in text of that language: UTF-8 folded to ISO 8859-1 bytes, letters
being a-z, A-Z and the language's lower-case letters listed in the file's first charset, any
other byte ending a word. The ranking is the weighted geometric mean of each word's relative
frequency in several independent bodies of text of that language (help systems and books
translated by separate teams), so that words common everywhere rank first; a word list of the
language says which words belong to it. dict/README.md names the packages and the
measurements behind the choices below.

The transform gives code digits to the bytes 128 to 255 that are not lower-case letters of the
text's charset, so every letter a charset lists above 127 takes one digit away from the 128 of
the code layout. With k letters, word numbers 1 to 80 keep their one-byte codes, two-byte
codes reach word 80 + 80 * (48 - k), three-byte codes words 3921 to 3920 + 2560 * (16 - k).
A language's charset lists only the letters that pay for the words they cost; the numbers no
code can reach hold filler lines that no text word matches, and the file ends after the last
number a code can reach.
"""

import collections
import glob
import html
import math
import os
import re
import struct
import subprocess
import sys

MAX_WORDS = 44880
ONE_BYTE_WORDS = 80
PROBE_WORDS = 250
TWO_BYTE_WORDS = 3920
CHARSET_LINES = 12

# Per language: the lower-case letters whose UTF-8 bytes the first charset lists, and where
# each source keeps that language's files below the root. The capital line holds, in the place
# of each byte, that of the capital letter; where there is none (a lead byte, the German sharp
# s) it holds FILLER_CAPITAL, the multiplication sign of ISO 8859-1, which no language here
# has as a lower-case letter and UTF-8 never uses as a continuation byte. The encoder never
# capitalises such a byte: capitals above 127 are code bytes, written escaped.
FILLER_CAPITAL = 0xD7

LANGUAGES = {
    "de": {
        "name": "German",
        "letters": "äöüß",
        "markers": "der die das und ist nicht mit",
        "libreoffice": ["de"], "gimp": ["de"], "gnome": ["de"], "handbook": ["de-DE"],
        "install": ["de"], "wesnoth": ["de"], "wordlists": ["ngerman"],
        "capital_nouns": True,
    },
    "fr": {
        "name": "French",
        "letters": "éèàêçâô",
        "markers": "le la les et est des une",
        "libreoffice": ["fr"], "gimp": ["fr"], "gnome": ["fr"], "handbook": ["fr-FR"],
        "install": ["fr"], "wesnoth": ["fr"], "wordlists": ["french"],
        "analyser": "apertium-fr-es/fr-es.automorf.bin",
    },
    "es": {
        "name": "Spanish",
        "letters": "áéíóúñ",
        "markers": "el la los las y es del",
        "libreoffice": ["es"], "gimp": ["es"], "gnome": ["es"], "handbook": ["es-ES"],
        "install": ["es"], "wesnoth": ["es"], "wordlists": ["spanish"],
        "analyser": "apertium-eng-spa/spa-eng.automorf.bin",
    },
    "it": {
        "name": "Italian",
        "letters": "àèéòù",
        "markers": "il la di e che per non",
        "libreoffice": ["it"], "gimp": ["it"], "gnome": ["it"], "handbook": ["it-IT"],
        "install": ["it"], "wesnoth": ["it"], "wordlists": ["italian"],
        "analyser": "apertium-cat-ita/ita-cat.automorf.bin",
    },
    "pt": {
        "name": "Portuguese",
        "letters": "ãçéáóíêõ",
        "markers": "o a os as e de que não",
        "libreoffice": ["pt", "pt-BR"], "gimp": ["pt", "pt_BR"], "gnome": ["pt", "pt_BR"],
        "handbook": ["pt-BR"], "install": ["pt"], "wesnoth": ["pt", "pt_BR"], "wordlists": ["portuguese", "brazilian"],
        "analyser": "apertium-es-pt/pt-es.automorf.bin",
    },
    "nl": {
        "name": "Dutch",
        "letters": "",
        "markers": "de het een en van is niet",
        "libreoffice": ["nl"], "gimp": ["nl"], "gnome": ["nl"], "handbook": ["nl-NL"],
        "install": ["nl"], "wesnoth": ["nl"], "wordlists": ["dutch"],
    },
}

# Word classes come from the morphological analyser of an Apertium language pair (below
# usr/share/apertium/ in the root), run with lt-proc (Debian's lttoolbox). German has none in
# Debian, but writes its nouns with a capital: its sources tell nouns from the rest. Dutch's
# analyser knows too few words to pay (dict/README.md): Dutch keeps frequency order.
ANALYSERS = "usr/share/apertium"

# Where each source lies below the root, with the glob of its text files ({lang} per language).
SOURCES = {
    "libreoffice": "usr/share/libreoffice/help/{lang}/**/*.html",
    "gimp": "usr/share/gimp/2.0/help/{lang}/**/*.html",
    "gnome": "usr/share/help/{lang}/**/*.page",
    "handbook": "usr/share/doc/debian-handbook/html/{lang}/*.html",
    "install": "usr/share/doc/installation-guide-amd64/{lang}/*.html",
    "wesnoth": "usr/share/games/wesnoth/1.16/locale/{lang}/LC_MESSAGES/*.mo",
}
# Every source weighs the same: each is one team's translation of one body of documentation.
WEIGHTS = {name: 1.0 for name in SOURCES}
# A word that no word list holds still belongs to the language when this many sources use it
# (compounds, newer words, inflections the lists lack).
SOURCES_FOR_UNLISTED = 2

# Translations leave some passages in English (untranslated pages, examples, licences). A line
# of a source that holds more of these English words than of the language's own marker words
# is not counted, so that English does not take the short codes.
ENGLISH_MARKERS = set(b"the and of to is you this for with that are".split())

# A source with fewer words than this (a translation barely begun) would only add noise to the
# geometric mean: it is left out for that language.
MIN_SOURCE_WORDS = 50000

TAG = re.compile(r"<[^>]*>")
SCRIPT = re.compile(r"<(script|style)\b.*?</\1>", re.S | re.I)


def markers_of(config):
    return set(Tokenizer(config["letters"]).to_bytes(config["markers"]).split())


def letter_bytes(letters):
    """The charset's lower-case line: the distinct bytes of the letters' UTF-8 forms, lead
    bytes first, and the capital line's byte for each (the continuation byte of the capital's
    UTF-8 form when it shares the lead byte, else FILLER_CAPITAL)."""
    lower, upper = [], []
    for letter in letters:
        form = letter.encode("utf-8")
        capital = letter.upper().encode("utf-8")
        for i, b in enumerate(form):
            if b in lower:
                continue
            lower.append(b)
            same_lead = len(capital) == len(form) and capital[:i] == form[:i] and i > 0
            upper.append(capital[i] if same_lead else FILLER_CAPITAL)
    leads = [i for i, b in enumerate(lower) if b >= 0xC0]
    order = leads + [i for i in range(len(lower)) if i not in leads]
    return bytes(lower[i] for i in order), bytes(upper[i] for i in order)


class Tokenizer:
    """Words of a text as the transform gathers them with the language's charset: from its
    UTF-8 bytes, unfolded, letters being a-z, A-Z and the bytes of the charset's lower-case
    line."""

    def __init__(self, letters):
        self.letters, self.capitals = letter_bytes(letters)
        lower = re.escape(self.letters) if self.letters else b""
        self.run = re.compile(b"[A-Za-z" + lower + b"]+")
        self.lower_run = re.compile(b"[a-z" + lower + b"]+")

    def to_bytes(self, text):
        return text.encode("utf-8", "replace")

    def words(self, data):
        for run in self.run.findall(data):
            if self.lower_run.fullmatch(run) or (run[:1].isupper() and
                                                 self.lower_run.fullmatch(run[1:])):
                yield run.lower()
                continue
            yield from self.split_mixed_case(run)

    def split_mixed_case(self, run):
        """A capital after a small letter starts a new word, and so does a small letter after
        two or more capitals (the transform's case rule)."""
        word = bytearray()
        state = 0  # 0 lower word, 1 first letter upper, 2 all upper
        for c in run:
            if not (65 <= c <= 90):  # a small letter: a-z or one of the charset's
                if not word:
                    state = 0
                    word.append(c)
                elif state == 2:
                    yield bytes(word).lower()
                    word = bytearray([c])
                    state = 0
                else:
                    word.append(c)
            else:
                if not word:
                    state = 1
                    word.append(c)
                elif state == 1 and len(word) == 1:
                    state = 2
                    word.append(c)
                elif state == 2:
                    word.append(c)
                else:
                    yield bytes(word).lower()
                    word = bytearray([c])
                    state = 1
        if word:
            yield bytes(word).lower()


def markup_text(raw):
    text = raw.decode("utf-8", "replace")
    text = SCRIPT.sub(" ", text)
    text = TAG.sub(" ", text)
    return html.unescape(text)


def catalogue_text(raw):
    """The translated messages of a gettext catalogue (.mo), one per line; the original
    (English) messages are left out."""
    order = "<" if raw[:4] == b"\xde\x12\x04\x95" else ">"
    count, _, translations = struct.unpack(order + "III", raw[8:20])
    out = []
    for i in range(1, count):  # message 0 is the catalogue's header
        length, offset = struct.unpack(order + "II", raw[translations + 8 * i:translations + 8 * i + 8])
        out.append(raw[offset:offset + length].replace(b"\0", b"\n"))
    return b"\n".join(out)


def source_files(root, source, dirs):
    files = []
    for lang in dirs:
        pattern = os.path.join(root, SOURCES[source].format(lang=lang))
        files += sorted(p for p in glob.glob(pattern, recursive=True) if os.path.isfile(p))
    return files


def language_lines(text, tokenizer, markers):
    """The lines of `text` that read as the language rather than as English."""
    for line in tokenizer.to_bytes(text).split(b"\n"):
        words = list(tokenizer.words(line))
        english = sum(w in ENGLISH_MARKERS for w in words)
        if english == 0 or english <= sum(w in markers for w in words):
            yield words


def count_source(root, source, dirs, tokenizer, markers):
    files = source_files(root, source, dirs)
    if not files:
        sys.exit(f"make_dictionary: no {source} files for {dirs} below {root}; "
                 "tools/make_dictionary.sh fetches them")
    counter = collections.Counter()
    for path in files:
        with open(path, "rb") as f:
            raw = f.read()
        if path.endswith(".mo"):
            raw = catalogue_text(raw)
        for words in language_lines(markup_text(raw), tokenizer, markers):
            counter.update(words)
    return counter


def listed_words(root, names, tokenizer):
    """Words of the language's word lists whose every letter the charset holds."""
    known = set()
    for name in names:
        path = os.path.join(root, "usr/share/dict", name)
        if not os.path.isfile(path):
            sys.exit(f"make_dictionary: {path} is missing; tools/make_dictionary.sh fetches it")
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.strip()
                data = tokenizer.to_bytes(line)
                pieces = list(tokenizer.words(data))
                if len(pieces) == 1 and pieces[0] == data.lower():
                    known.add(pieces[0])
    known.update(bytes([c]) for c in range(ord("a"), ord("z") + 1))
    return known


def combined_scores(sources, known):
    """Weighted geometric mean of the relative frequencies, as make_dictionary.py does for
    English: a word a source lacks counts there as half that source's rarest count."""
    total_weight = sum(WEIGHTS[name] for name in sources)
    logs = collections.defaultdict(float)
    for name, counter in sorted(sources.items()):
        kept = {w: c for w, c in counter.items() if w in known and c > 0}
        total = sum(kept.values())
        weight = WEIGHTS[name] / total_weight
        absent = math.log(0.5 * min(kept.values()) / total)
        for word in known:
            count = kept.get(word)
            logs[word] += weight * (math.log(count / total) if count else absent)
    return {w: int(round(v * 1e9)) for w, v in logs.items()}


def reachable_numbers(letter_count):
    """Word numbers that a code can reach when the charset takes `letter_count` digits."""
    digits = 128 - letter_count
    two_byte_end = ONE_BYTE_WORDS + ONE_BYTE_WORDS * max(0, digits - ONE_BYTE_WORDS)
    two_byte_end = min(two_byte_end, TWO_BYTE_WORDS)
    three_byte_end = TWO_BYTE_WORDS + 2560 * max(0, digits - 112)
    return two_byte_end, three_byte_end


def choose_probe_words(ranked, frequency, others, two_byte_end):
    """The words that take numbers 81 to 250, the detector's probe words after the 80
    commonest: the commonest words with two-byte codes that this language uses at least
    DISTINCT_RATIO times as often as any other language measured, so that the 250 probe words
    tell the language apart without favouring one source's vocabulary. Moving a word within
    the two-byte class does not change the length of its code."""
    pool = ranked[ONE_BYTE_WORDS:two_byte_end]

    def distinct(word):
        mine = frequency.get(word, 0.0)
        return all(o.get(word, 0.0) * DISTINCT_RATIO <= mine for o in others)

    chosen = set([w for w in pool if distinct(w)][:PROBE_WORDS - ONE_BYTE_WORDS])
    probes = [w for w in pool if w in chosen]
    rest = [w for w in pool if w not in chosen]
    return probes, rest


# How much more often a probe word must occur in its language's LibreOffice help than in
# any other language's.
DISTINCT_RATIO = 4


def relative(counter, known):
    kept = {w: c for w, c in counter.items() if w in known}
    total = sum(kept.values()) or 1
    return {w: c / total for w, c in kept.items()}


HASH_MASK = (1 << 21) - 1


def hash_slots(word):
    h = 0
    for c in word:
        h = (h * 23 + c) & 0xFFFFFFFF
    h &= HASH_MASK
    n = len(word)
    return h, (h + 37 * n) & HASH_MASK, (h + 1369 * n) & HASH_MASK


def place_in_hash(words, classes):
    """Reorders words so that the loader's three-slot hash stores every one of them (see
    make_dictionary.store_every_word): a word whose slots earlier words fill moves in front of
    the latest of those that lie in its own class of numbers."""
    words = list(words)
    for _ in range(10000):
        taken = {}
        clash = None
        for i, word in enumerate(words):
            slots = hash_slots(word)
            free = next((s for s in slots if s not in taken), None)
            if free is None:
                clash = (i, [taken[s] for s in slots])
                break
            taken[free] = i
        if clash is None:
            return words
        i, occupants = clash
        lo = max(b for b in classes if b <= i)
        movable = [p for p in occupants if p >= lo]
        if not movable:
            raise RuntimeError(f"cannot store {words[i]!r} in the loader's hash")
        words.insert(max(movable), words.pop(i))
    raise RuntimeError("cannot place every word in the hash table")


# Verb forms kept apart (infinitive, participles, gerund, tenses); other finite forms are one
# block. Apertium's tags, as its analysers write them.
VERB_FORMS = {b"inf", b"pp", b"ger", b"pprs", b"pii", b"ifi", b"fti", b"pri", b"prs", b"cni",
              b"imp", b"pis", b"fts"}


def class_of_analysis(analysis):
    """The block of a word from its first analysis ("lemma<tag><tag>..."): singular and plural
    nouns, names, adjectives, adverbs, numbers, each verb form, function words; "unknown" for a
    word the analyser does not know."""
    tags = re.findall(rb"<([^>]+)>", analysis)
    if analysis.startswith(b"*") or not tags:
        return b"unknown"
    head = tags[0]
    if head == b"n":
        return b"n-pl" if b"pl" in tags else b"n"
    if head in (b"np", b"adj", b"adv", b"num"):
        return head
    if head.startswith(b"vb"):
        return b"v-" + next((t for t in tags[1:] if t in VERB_FORMS), b"finite")
    return b"function"


def word_classes(words, analyser):
    """Each word's class by the analyser; words lt-proc cannot take (not UTF-8: a lead byte
    alone) are unknown."""
    def readable(word):
        try:
            word.decode("utf-8")
            return True
        except UnicodeDecodeError:
            return False
    asked = [w for w in words if readable(w)]
    try:
        output = subprocess.run(["lt-proc", analyser], input=b"\n".join(asked) + b"\n",
                                capture_output=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        sys.exit(f"make_dictionary: lt-proc {analyser}: {error} (apt-get install lttoolbox)")
    classes = {}
    for surface, analyses in re.findall(rb"\^([^/$]*)((?:/[^/$]*)*)\$", output):
        first = analyses[1:].split(b"/")[0] if analyses else b"*"
        classes[surface] = class_of_analysis(first)
    return classes


# A word inside a sentence: after a space that follows anything but a sentence's end.
INSIDE_SENTENCE = re.compile(rb"(?<=[^.!?:\n] )([A-Za-z\x80-\xff]+)")


def capital_classes(root, config, tokenizer):
    """German: a word is a noun when most of its occurrences inside a sentence, over all the
    sources, begin with a capital; "other" when fewer do; "unknown" when none is seen."""
    capital = collections.Counter()
    seen = collections.Counter()
    for source in SOURCES:
        for path in source_files(root, source, config[source]):
            with open(path, "rb") as f:
                raw = f.read()
            if path.endswith(".mo"):
                raw = catalogue_text(raw)
            for m in INSIDE_SENTENCE.finditer(tokenizer.to_bytes(markup_text(raw))):
                word = m.group(1)
                if not tokenizer.lower_run.fullmatch(word[1:]):
                    continue
                seen[word.lower()] += 1
                capital[word.lower()] += word[:1].isupper()
    return {w: b"noun" if 2 * capital[w] > n else b"other" for w, n in seen.items()}


def grouped(words, key):
    """`words` in blocks of one key each, the blocks in the order of their first word, the
    words inside in their given order (as the English dictionary's classes are laid out)."""
    blocks = {}
    for w in words:
        blocks.setdefault(key(w), []).append(w)
    return [w for block in blocks.values() for w in block]


def charset_lines(letters):
    lower, upper = letter_bytes(letters)
    return upper + b"\n" + lower + b"\n" + b"\n" * (CHARSET_LINES - 2)


def build(language, root, out, ranking=None, letters=None):
    config = LANGUAGES[language]
    letters = config["letters"] if letters is None else letters
    tokenizer = Tokenizer(letters)
    known_listed = listed_words(root, config["wordlists"], tokenizer)
    sources = {}
    for name in SOURCES:
        counter = count_source(root, name, config[name], tokenizer, markers_of(config))
        if sum(counter.values()) >= MIN_SOURCE_WORDS:
            sources[name] = counter
        else:
            print(f"  {name}: {sum(counter.values())} words of {config['name']}, left out")
    users = collections.Counter()
    for counter in sources.values():
        users.update(counter.keys())
    known = known_listed | {w for w, n in users.items() if n >= SOURCES_FOR_UNLISTED}
    known = {w for w in known if users[w] > 0}
    scores = combined_scores(sources, known)
    ranked = sorted(known, key=lambda w: (-scores[w], w))

    # Probe words: told apart against the other languages' LibreOffice help, which is one text
    # translated into all of them.
    frequency = relative(sources["libreoffice"], known)
    others = []
    for other, other_config in sorted(LANGUAGES.items()):
        if other == language:
            continue
        other_tokenizer = Tokenizer(other_config["letters"])
        others.append(relative(count_source(root, "libreoffice", other_config["libreoffice"],
                                            other_tokenizer, markers_of(other_config)),
                               set(frequency)))
    two_byte_end, three_byte_end = reachable_numbers(len(tokenizer.letters))
    head = ranked[:ONE_BYTE_WORDS]
    probes, rest = choose_probe_words(ranked, frequency, others, two_byte_end)
    # Words beyond the reach of the codes, or unseen in every source, are left out: the file
    # ends with the last word that some text uses and some code reaches.
    three_byte = ranked[two_byte_end:two_byte_end + three_byte_end - TWO_BYTE_WORDS]
    # Inside the two-byte words after the probe words, and inside the three-byte words, one
    # block per word class, so that words of one class share their codes' first byte.
    classes = None
    if config.get("analyser"):
        classes = word_classes(rest + three_byte, os.path.join(root, ANALYSERS, config["analyser"]))
    elif config.get("capital_nouns"):
        classes = capital_classes(root, config, tokenizer)
    if classes is not None:
        rest = grouped(rest, lambda w: classes.get(w, b"unknown"))
        three_byte = grouped(three_byte, lambda w: classes.get(w, b"unknown"))
    two_byte = probes + rest
    fillers = [b"%d" % i for i in range(TWO_BYTE_WORDS - two_byte_end)]
    words = head + two_byte + fillers + three_byte
    assert len(set(words)) == len(words) <= three_byte_end
    words = place_in_hash(words, [0, ONE_BYTE_WORDS, PROBE_WORDS, two_byte_end, TWO_BYTE_WORDS])
    assert all(re.fullmatch(rb"\d+", w) for w in words[two_byte_end:TWO_BYTE_WORDS])

    body = (b"%d\n" % len(words) + charset_lines(letters) +
            b"".join(w + b"\n" for w in words))
    with open(out, "wb") as f:
        f.write(body)
    if ranking:
        with open(ranking, "wb") as f:
            for word in ranked:
                f.write(b"%s %d\n" % (word, scores[word]))
    print(f"{out}: {config['name']}, letters '{letters}', {len(words)} lines "
          f"({three_byte_end - len(fillers)} words), {len(body)} bytes", flush=True)
    for name, counter in sorted(sources.items()):
        print(f"  {name}: {sum(counter.values())} tokens, {len(counter)} distinct")
    return body
