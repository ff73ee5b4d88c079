#!/usr/bin/python3
"""The documents name only what the project has: README.md, ARCHITECTURE.md
and docs/*.md are read for

- `make X`, in code spans and code blocks: X must be a target of the
  Makefile;
- `morvane-cli SUB` and its `--options`, in code spans and code blocks, and
  options written alone in a code span of a paragraph that names
  morvane-cli: each must be one that cli/Arguments.cpp defines, and a file
  name the shell fills in (a wildcard, a variable) must come after `--`;
- paths of the project, in code spans, code blocks and links: each must
  exist (a glob must match something); paths under build/ are made by a
  build and are not checked. A link's #anchor must name a heading of the
  Markdown page it leads to.

It also holds what drifts between the documents and the code:

- messages: every text quoted in README.md, docs/guide.md,
  docs/windows.md and the two manual pages (in double quotes, a Markdown
  blockquote, or a code span that starts with a file's name and a colon)
  must be one the programs can say. The texts are read from the sources of
  cipher/, cli/, Unit1/, app/ and forms/: each string literal, and each
  sum of literals, the constants and the message functions they name, and
  other values (a number, a file's name, a command) that match anything;
  the names the desktop and the installer show come from resources/. In a
  quote, N, M, FILE, NAME, KEYFILE, PATH, HEX and "..." stand for anything;
  a file's name and a colon before it, and " [y/N]" after it, are the
  command line's frame. The names other programs give their own menus and
  buttons are listed in NOT_MESSAGES.
- ARCHITECTURE.md's names: every file name in a code span must match a
  file of the project, and every C++ name must occur in the code (comments
  aside); in `Type::Member`, the type must be declared (a namespace is
  passed over) and the member named in a file that declares it.
- the version: a version of Morvane named in any document (`morvane-1.2.3`,
  "Morvane 1.2", "version 1.2.3", the latest entry of docs/changelog) must
  be the project's, from CMakeLists.txt's `project(... VERSION ...)`.

Each problem is printed with its document and line; the status is 1 when
there is any. Runs from any folder.

Usage: docs_test.py
"""

import fnmatch
import glob
import os
import re
import sys
from functools import lru_cache

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

TOP_FOLDERS = ("cipher", "Unit1", "cli", "app", "forms", "tests", "bench", "docs", "resources", "cmake",
               "scripts", ".ci", "build")
TOP_FILES = ("Makefile", "CMakeLists.txt", "CMakePresets.json", "LICENSE", "README.md", "ARCHITECTURE.md")

# A path of the project as a word: one of its top folders and what follows,
# or one of its top files.
PATH = re.compile(r"^(?:\./)?(?:(?:%s)/\S*|(?:%s))$" % (
    "|".join(re.escape(f) for f in TOP_FOLDERS), "|".join(re.escape(f) for f in TOP_FILES)))
# What ends a command in a code line or span.
COMMAND_END = re.compile(r"[;|&#]")


def read(relative):
    with open(os.path.join(ROOT, relative), encoding="utf-8") as f:
        return f.read()


def make_targets():
    """The targets the Makefile's rules define."""
    targets = set()
    for line in read("Makefile").splitlines():
        m = re.match(r"([A-Za-z0-9_./%-][^:=#\t]*?)\s*::?(?!=)", line)
        if m:
            targets.update(t for t in m.group(1).split() if not t.startswith("."))
    return targets


def cli_grammar():
    """morvane-cli's subcommands and long options, from its grammar."""
    source = read("cli/Arguments.cpp")
    subcommands = set(re.findall(r'(?:add_subcommand|inPlace)\(\s*"([\w-]+)"', source))
    options = {"--help"}  # CLI11 gives every program -h and --help.
    for names in re.findall(r'(?:add_flag|add_option|set_version_flag)\(\s*"([^"]+)"', source):
        options.update(n for n in names.split(",") if n.startswith("--"))
    return subcommands, options


# morvane-cli's options that take the next word as their value.
VALUE_OPTIONS = set(n for names in re.findall(r'add_option\(\s*"([^"]+)"', read("cli/Arguments.cpp"))
                    for n in names.split(",") if n.startswith("-"))


def documents():
    return ["README.md", "ARCHITECTURE.md"] + sorted(
        os.path.relpath(p, ROOT) for p in glob.glob(os.path.join(ROOT, "docs", "*.md")))


def blocks(text):
    """(first line number, text, is code) of each paragraph and code line.
    A paragraph keeps its line breaks, so that a code span may wrap."""
    out, paragraph, start = [], [], 0
    fence, previous_blank = None, True
    for number, line in enumerate(text.splitlines(), 1):
        stripped = line.strip()
        if fence is not None:
            if stripped.startswith(fence):
                fence = None
            else:
                out.append((number, line, True))
            continue
        fenced = re.match(r"(`{3,}|~{3,})", stripped)
        indented = line.startswith("    ") and (previous_blank or (out and out[-1][0] == number - 1 and out[-1][2]))
        if fenced or indented or not stripped:
            if paragraph:
                out.append((start, "\n".join(paragraph), False))
                paragraph = []
            if fenced:
                fence = fenced.group(1)
            elif indented:
                out.append((number, line, True))
            previous_blank = not stripped
            continue
        if not paragraph:
            start = number
        paragraph.append(line)
        previous_blank = False
    if paragraph:
        out.append((start, "\n".join(paragraph), False))
    return out


def code_pieces(start, text, is_code):
    """(line number, code) of a code line, or of each code span of a
    paragraph."""
    if is_code:
        return [(start, text)]
    return [(start + text.count("\n", 0, m.start()), m.group(2).replace("\n", " "))
            for m in re.finditer(r"(`+)(.+?)\1", text, re.S)]


def command_words(code, name):
    """The words after each occurrence of the command name, up to the end of
    that command."""
    for m in re.finditer(r"(?<![\w./-])%s(?=\s|$)" % re.escape(name), code):
        yield COMMAND_END.split(code[m.end():], 1)[0].split()


def anchors(doc):
    """The anchors of a Markdown page's headings, as GitHub makes them."""
    found = set()
    for _, text, is_code in blocks(read(doc)):
        for m in re.finditer(r"^#{1,6}[ \t]+(.*)$", "" if is_code else text, re.M):
            found.add(re.sub(r"[^\w\- ]", "", m.group(1).strip().lower()).replace(" ", "-"))
    return found


def path_exists(word):
    if word.startswith("./"):
        word = word[2:]
    if word.startswith("build/"):
        return True
    full = os.path.join(ROOT, word)
    if any(c in word for c in "*?["):
        return bool(glob.glob(full))
    return os.path.isdir(full) if word.endswith("/") else os.path.exists(full)


def check_document(doc, targets, subcommands, options):
    problems = []

    def problem(line, text):
        problems.append("%s:%d: %s" % (doc, line, text))

    for start, text, is_code in blocks(read(doc)):
        for line, code in code_pieces(start, text, is_code):
            for words in command_words(code, "make"):
                for word in words:
                    if "=" not in word and not word.startswith("-") and word not in targets:
                        problem(line, "make target '%s' is not defined in the Makefile" % word)
            for name in ("morvane-cli", "morvane-cli.exe"):
                for words in command_words(code, name):
                    rest = [w for w in words if not w.startswith("-")]
                    if rest and re.fullmatch(r"[a-z][\w-]*", rest[0]) and rest[0] not in subcommands:
                        problem(line, "morvane-cli has no command '%s'" % rest[0])
                    for previous, word in zip([""] + words, words):
                        # After "--" every word is a file name.
                        if word == "--":
                            break
                        # A name the shell fills in could look like an
                        # option: shown without "--", it teaches the unsafe
                        # form.
                        if re.search(r"[*?\[]|\$", word) and previous not in VALUE_OPTIONS:
                            problem(line, "morvane-cli is shown with '%s' before '--'" % word)
                        option = word.split("=", 1)[0]
                        if option.startswith("--") and option not in options:
                            problem(line, "morvane-cli has no option '%s'" % option)
            for word in code.split():
                word = word.strip("\"'(),;:").rstrip(".")
                if PATH.match(word) and not path_exists(word):
                    problem(line, "no such file or folder in the project: %s" % word)
        if not is_code:
            if "morvane-cli" in text:
                for line, code in code_pieces(start, text, False):
                    option = code.split("=", 1)[0].split()[0] if code.split() else ""
                    if re.fullmatch(r"--[\w-]+", option) and option not in options:
                        problem(line, "morvane-cli has no option '%s'" % option)
            for m in re.finditer(r"\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)", text):
                target, _, anchor = m.group(1).partition("#")
                if re.match(r"[a-z][a-z0-9+.-]*:", target):
                    continue
                line = start + text.count("\n", 0, m.start())
                resolved = os.path.normpath(os.path.join(os.path.dirname(doc), target)) if target else doc
                if not path_exists(resolved):
                    problem(line, "link to a missing file: %s" % target)
                elif anchor and resolved.endswith(".md") and anchor not in anchors(resolved):
                    problem(line, "link to a missing heading: %s" % m.group(1))
    return problems


MESSAGE_SOURCES = ("cipher", "cli", "Unit1", "app", "forms")
TOKEN = re.compile(r'''(?P<comment>//[^\n]*|/\*.*?\*/)|(?P<pre>^[ \t]*#[^\n]*)|(?P<str>(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*")|(?P<chr>'(?:[^'\\\n]|\\.)*')|(?P<id>[A-Za-z_]\w*(?:\s*::\s*[A-Za-z_]\w*)*)|(?P<num>\d[\w.]*)|(?P<op>->|::|==|!=|<=|>=|&&|\|\||\+=|[^\s\w])''', re.S | re.M)
WILD = None

def unescape(literal):
    body = literal[literal.index('"') + 1:-1]
    return re.sub(r'\\(x[0-9a-fA-F]{2}|.)', lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)) if not m.group(1).startswith("x") else chr(int(m.group(1)[1:], 16)), body)

def tokens(source):
    out = []
    for m in TOKEN.finditer(source):
        kind = m.lastgroup
        if kind in ("comment", "pre"):
            continue
        if kind == "str":
            if out and out[-1][0] == "str":
                out[-1] = ("str", out[-1][1] + unescape(m.group()))
            else:
                out.append(("str", unescape(m.group())))
        else:
            out.append((kind, re.sub(r"\s+", "", m.group())))
    return out

class Source:
    def __init__(self, toks):
        self.t = toks
        self.match = {}
        stack = []
        for i, (k, v) in enumerate(toks):
            if k == "op" and v in "([{":
                stack.append(i)
            elif k == "op" and v in ")]}" and stack:
                j = stack.pop()
                self.match[i], self.match[j] = j, i

    def is_op(self, i, *values):
        return 0 <= i < len(self.t) and self.t[i][0] == "op" and self.t[i][1] in values

    def kind(self, i):
        return self.t[i][0] if 0 <= i < len(self.t) else None

    def operand_end(self, p):
        k = self.kind(p)
        if k == "str":
            return p + 1
        if self.is_op(p, "(") and p in self.match:
            return self.match[p] + 1
        if k == "id":
            q = p + 1
            while True:
                if self.is_op(q, "(", "[") and q in self.match:
                    q = self.match[q] + 1
                elif self.is_op(q, ".", "->") and self.kind(q + 1) == "id":
                    q += 2
                else:
                    return q
        return None

    def operand_start(self, e):
        k = self.kind(e - 1)
        if k == "str":
            return e - 1
        if k != "id" and not (self.is_op(e - 1, ")", "]") and e - 1 in self.match):
            return None
        q = e
        while True:
            if self.is_op(q - 1, ")", "]") and q - 1 in self.match:
                q = self.match[q - 1]
                if self.kind(q - 1) == "id":
                    q -= 1
            elif self.kind(q - 1) == "id":
                q -= 1
            else:
                return q
            if self.is_op(q - 1, ".", "->"):
                q -= 1
                continue
            return q


def product(lists, cap=64):
    out = [()]
    for alternatives in lists:
        out = [a + b for a in out for b in alternatives][:cap]
    return out


class Texts:
    def __init__(self, sources):
        self.constants, self.functions, self.in_function = {}, {}, False
        self.sources = sources
        for s in sources:
            t = s.t
            for i in range(len(t) - 3):
                if t[i][0] == "id" and s.is_op(i + 1, "=") and t[i + 2][0] == "str" and s.is_op(i + 3, ";"):
                    self.constants[t[i][1].split("::")[-1]] = t[i + 2][1]
        for _ in range(2):
            for s in sources:
                t = s.t
                for i in range(len(t) - 1):
                    if t[i][0] == "id" and s.is_op(i + 1, "(") and i + 1 in s.match:
                        b = s.match[i + 1] + 1
                        while s.kind(b) == "id" and s.t[b][1] in ("const", "noexcept"):
                            b += 1
                        if s.is_op(b, "{") and s.kind(b + 1) == "id" and t[b + 1][1] == "return":
                            end = b + 2
                            depth = 0
                            while end < len(t) and not (depth == 0 and s.is_op(end, ";")):
                                if s.is_op(end, "(", "[", "{"):
                                    depth += 1
                                elif s.is_op(end, ")", "]", "}"):
                                    depth -= 1
                                end += 1
                            self.in_function = True
                            self.functions[t[i][1].split("::")[-1]] = self.expr(s, b + 2, end)
                            self.in_function = False

    def operand(self, s, p, e):
        k = s.kind(p)
        if k == "str":
            return [(s.t[p][1],)]
        if s.is_op(p, "("):
            return self.expr(s, p + 1, e - 1)
        if k == "id":
            name = s.t[p][1].split("::")[-1]
            call = s.is_op(p + 1, "(") and s.match.get(p + 1) == e - 1
            if name == "string" and call:
                return self.expr(s, p + 2, e - 1)
            if call and name in self.functions:
                return self.functions[name]
            if e == p + 1 and name in self.constants:
                return [(self.constants[name],)]
            if e == p + 1 and name == "why" and self.in_function:
                return [(v,) for n, v in sorted(self.constants.items()) if n.startswith("Why")]
        return [(WILD,)]

    def expr(self, s, p, e):
        depth, question = 0, None
        for i in range(p, e):
            if s.is_op(i, "(", "[", "{"):
                depth += 1
            elif s.is_op(i, ")", "]", "}"):
                depth -= 1
            elif depth == 0 and s.is_op(i, "?") and question is None:
                question = i
            elif depth == 0 and s.is_op(i, ":") and question is not None:
                return self.expr(s, question + 1, i) + self.expr(s, i + 1, e)
        pieces, q = [], p
        while q < e:
            end = s.operand_end(q)
            if end is None or end > e or not (end == e or s.is_op(end, "+")):
                return [(WILD,)]
            pieces.append(self.operand(s, q, end))
            q = end + 1
        return product(pieces) if pieces else [(WILD,)]

    def chain(self, s, i):
        start, end = i, i + 1
        if s.is_op(i - 1, "(") and s.is_op(i + 1, ")") and s.kind(i - 2) == "id" and s.t[i - 2][1].endswith("string"):
            start, end = i - 2, i + 2
        while s.is_op(start - 1, "+") and s.operand_start(start - 1) is not None:
            start = s.operand_start(start - 1)
        while s.is_op(end, "+") and s.operand_end(end + 1) is not None:
            end = s.operand_end(end + 1)
        return self.expr(s, start, end)

    def all(self):
        found = set()
        for s in self.sources:
            for i, (k, _) in enumerate(s.t):
                if k == "str":
                    for pattern in self.chain(s, i) + [(s.t[i][1],)]:
                        found.add(normal(pattern))
        return {p for p in found if usable(p)}


def normal(pattern):
    pieces = []
    for piece in pattern:
        if piece is WILD:
            if not pieces or pieces[-1] is not WILD:
                pieces.append(WILD)
        else:
            piece = re.sub(r"\s+", " ", piece)
            if pieces and pieces[-1] is not WILD:
                pieces[-1] += piece
            elif piece:
                pieces.append(piece)
    if pieces and pieces[0] is not WILD:
        pieces[0] = pieces[0].lstrip()
    if pieces and pieces[-1] is not WILD:
        pieces[-1] = pieces[-1].rstrip()
    return tuple(p for p in pieces if p != "")


def usable(pattern):
    # The program's name is a frame, not a message: "morvane-cli: " and
    # anything would match every quote that starts so.
    letters = sum(len(re.findall(r"[A-Za-z]", p.replace("morvane-cli", ""))) for p in pattern if p is not WILD)
    return letters >= 3 and (WILD not in pattern or letters >= 10)


def flat(pattern):
    out = []
    for p in pattern:
        out.extend([WILD] if p is WILD else list(p))
    return tuple(out)


def overlap(a, b):
    """Whether some text matches both patterns (WILD: any text)."""
    sys.setrecursionlimit(10000)
    @lru_cache(maxsize=None)
    def m(i, j):
        if i == len(a) and j == len(b):
            return True
        if i < len(a) and a[i] is WILD:
            return m(i + 1, j) or (j < len(b) and m(i, j + 1))
        if j < len(b) and b[j] is WILD:
            return m(i, j + 1) or (i < len(a) and m(i + 1, j))
        return i < len(a) and j < len(b) and a[i] == b[j] and m(i + 1, j + 1)
    return m(0, 0)


def program_texts():
    sources = []
    for folder in MESSAGE_SOURCES:
        for path in sorted(glob.glob(os.path.join(ROOT, folder, "**", "*"), recursive=True)):
            if path.endswith((".h", ".cpp", ".inc")):
                sources.append(Source(tokens(open(path, encoding="utf-8").read())))
    texts = Texts(sources).all()
    # The names the desktop and the installer show, from their templates.
    for path in sorted(glob.glob(os.path.join(ROOT, "resources", "*.in")) + glob.glob(os.path.join(ROOT, "resources", "*.wxs"))):
        source = open(path, encoding="utf-8").read()
        texts.update((v.strip(),) for v in re.findall(r"^Name=(.+)$", source, re.M))
        texts.update((v,) for v in re.findall(r'(?:Name|Description|Message|Manufacturer|Value)="([^"$@]+)"', source))
    texts.update((v,) for v in re.findall(r'set\(MORVANE_PUBLISHER "([^"]+)"\)', read("CMakeLists.txt")))
    return texts


# ---- quotes in documents
# Words a quote of a message stands in for: a number, a file's name, the
# program's name, part of a text.
QUOTE_WILDCARDS = re.compile(r"\.\.\.|…|\b(?:N|M|FILE|NAME|KEYFILE|PATH|HEX)\b")
# The command line says a file's texts after its name, its own after
# "morvane-cli: ", and its questions before " [y/N]".
QUOTE_PREFIX = re.compile(r"^(?:FILE|NAME|morvane-cli|[^\s:\"]+\.\w+): ")
QUOTE_SUFFIX = " [y/N]"

# Quoted words that are not the program's texts: the names other programs
# give their menus and buttons.
NOT_MESSAGES = {
    "Open With", "Open with", "Actions", "Not responding", "Shut down anyway", "Show more options",
    "More info", "Run anyway", "Extract All",
}

def markdown_quotes(doc):
    """(line, quoted text) of each quote of a paragraph, blockquote, and code
    span that starts with a file's name and a colon."""
    out = []
    for start, text, is_code in blocks(read(doc)):
        if is_code:
            continue
        spans = []
        for m in re.finditer(r"(`+)(.+?)\1", text, re.S):
            line = start + text.count("\n", 0, m.start())
            code = m.group(2).replace("\n", " ")
            if QUOTE_PREFIX.match(code):
                out.append((line, code))
        prose = re.sub(r"(`+)(.+?)\1", lambda m: " " * len(m.group()), text, flags=re.S)
        prose = re.sub(r"\]\([^)]*\)", lambda m: " " * len(m.group()), prose)
        if all(l.startswith(">") for l in prose.splitlines()):
            out.append((start, re.sub(r"^>\s?", "", prose, flags=re.M).replace("\n", " ").strip()))
            continue
        for m in re.finditer(r'"([^"]+)"', prose):
            out.append((start + prose.count("\n", 0, m.start()), m.group(1).replace("\n", " ")))
    return out

def roff_quotes(doc):
    out, headings = [], set()
    lines = read(doc).splitlines()
    for line in lines:
        if line.startswith(".SH"):
            headings.add(line[3:].strip().strip('"'))
    for number, line in enumerate(lines, 1):
        if line.startswith((".TH", ".SH", ".SS", '.\\"')):
            continue
        line = re.sub(r"\\f[BIRP]", "", line).replace("\\-", "-").replace("\\(em", "—").replace("\\&", "")
        # \(dq is a double quote inside a quoted argument.
        for m in re.finditer(r'"((?:[^"\\]|\\(?!\(dq)|\\\(dq)*)"', line):
            quote = m.group(1).replace("\\(dq", '"')
            if quote.strip() and quote not in headings:
                out.append((number, quote))
    return out

def quote_pattern(quote):
    pieces, at = [], 0
    for m in QUOTE_WILDCARDS.finditer(quote):
        pieces += [quote[at:m.start()], WILD]
        at = m.end()
    pieces.append(quote[at:])
    return flat(normal(pieces))

def quote_variants(quote):
    quote = re.sub(r"\s+", " ", quote).strip()
    found = [quote]
    if QUOTE_PREFIX.match(quote):
        found.append(QUOTE_PREFIX.sub("", quote, 1))
    found += [q[:-len(QUOTE_SUFFIX)] for q in found if q.endswith(QUOTE_SUFFIX)]
    return found

def says(texts, quote):
    quote = re.sub(r"\s+", " ", quote).strip()
    if quote in NOT_MESSAGES or not re.search(r"[A-Za-z]", quote):
        return True
    return any(overlap(quote_pattern(q), t) for q in quote_variants(quote) for t in texts)


# ---- ARCHITECTURE.md's names

FILE_NAME = re.compile(r"^[\w*.-]+\.(?:h|cpp|inc|c|py|sh|cmake|json|supp|wxs|svg|in|md|txt|rc)$")
CPP_NAME = re.compile(r"^~?[A-Za-z_]\w*(?:(?:::|->)~?[A-Za-z_]\w*)*(?:\(\))?$")
CODE_FOLDERS = ("cipher", "cli", "Unit1", "app", "forms", "tests", "bench", "cmake")


def project_files():
    found = []
    for top, folders, files in os.walk(ROOT):
        folders[:] = [f for f in folders if f not in (".git", "build")]
        found += [os.path.relpath(os.path.join(top, f), ROOT) for f in files]
    return found


def code_sources():
    """The project's C++ and CMake sources, comments and strings aside."""
    out = {}
    for path in project_files():
        if path.split(os.sep)[0] in CODE_FOLDERS and path.endswith((".h", ".cpp", ".inc", ".c", ".cmake")) or \
                os.path.basename(path) in ("CMakeLists.txt", "CMakePresets.json"):
            text = read(path)
            if path.endswith(("CMakeLists.txt", ".cmake")):
                text = re.sub(r"#[^\n]*", " ", text)
            elif not path.endswith(".json"):
                text = re.sub(r"//[^\n]*|/\*.*?\*/", " ", text, flags=re.S)
            out[path] = text
    return out


def architecture_problems():
    problems = []
    files = project_files()
    names = [os.path.basename(f) for f in files]
    sources = code_sources()
    words = set()
    for text in sources.values():
        words.update(re.findall(r"~?\w+", text))

    def declares(text, name):
        return re.search(r"\b(?:class|struct|union|enum(?:\s+class)?)\s+%s\b|\busing\s+%s\s*=" % (name, name), text)

    def member_problem(span):
        parts = re.split(r"::|->", span)
        missing = [p for p in parts if p not in words]
        if missing:
            return "'%s' does not occur in the code" % missing[0]
        if "::" not in span:
            return None
        parts = span.split("::")
        while parts and any(re.search(r"\bnamespace\s+%s\b" % parts[0], t) for t in sources.values()):
            parts = parts[1:]
        for owner, member in zip(parts, parts[1:]):
            owner = owner.split("->")[-1]
            member = member.split("->")[0]
            homes = [t for t in sources.values() if declares(t, owner)]
            if not homes:
                return "no type '%s' is declared in the code" % owner
            if not any(re.search(r"(?<![\w~])%s\b" % re.escape(member), t) for t in homes) and \
                    not any("%s::%s" % (owner, member) in t for t in sources.values()):
                return "'%s' is not a member of '%s'" % (member, owner)
        return None

    for start, text, is_code in blocks(read("ARCHITECTURE.md")):
        for line, code in code_pieces(start, text, is_code):
            span = code.strip()
            if FILE_NAME.match(span) and "/" not in span:
                if not any(fnmatch.fnmatchcase(n, span) for n in names):
                    problems.append("ARCHITECTURE.md:%d: no file of the project is named %s" % (line, span))
            elif CPP_NAME.match(span) and not span.startswith("_") and not PATH.match(span):
                why = member_problem(span[:-2] if span.endswith("()") else span)
                if why:
                    problems.append("ARCHITECTURE.md:%d: `%s`: %s" % (line, span, why))
    return problems


# ---- the version

def project_version():
    m = re.search(r"project\(\s*Morvane\s+VERSION\s+(\d+)\.(\d+)\.(\d+)", read("CMakeLists.txt"))
    return ".".join(m.groups()) if m else None


VERSION_IN_TEXT = re.compile(r"(?i)\b(?:morvane[-_ ]\(?|version\s+)v?(\d+\.\d+(?:\.\d+)*)\b")


def version_problems(version):
    problems = []
    pages = documents() + sorted(os.path.relpath(p, ROOT) for p in glob.glob(os.path.join(ROOT, "docs", "*.1.in")))
    for doc in pages + ["docs/changelog"]:
        text = read(doc)
        if doc == "docs/changelog":
            text = text.split("\n -- ", 1)[0]
        for m in VERSION_IN_TEXT.finditer(text):
            named = m.group(1)
            if named != version and not version.startswith(named + ".") or len(named.split(".")) < 2:
                problems.append("%s:%d: names version %s; the project's is %s (CMakeLists.txt)" % (
                    doc, text.count("\n", 0, m.start()) + 1, named, version))
    return problems


# ---- messages

MESSAGE_DOCUMENTS = ("README.md", "docs/guide.md", "docs/windows.md", "docs/morvane.1.in", "docs/morvane-cli.1.in")


def message_problems():
    texts = [flat(t) for t in program_texts()]
    if len(texts) < 50:
        return ["docs_test: could read only %d texts from the programs' sources" % len(texts)]
    problems = []
    for doc in MESSAGE_DOCUMENTS:
        quotes = roff_quotes(doc) if doc.endswith(".1.in") else markdown_quotes(doc)
        for line, quote in quotes:
            if not says(texts, quote):
                problems.append("%s:%d: the programs never say \"%s\"" % (doc, line, re.sub(r"\s+", " ", quote)))
    return problems


def main():
    targets = make_targets()
    subcommands, options = cli_grammar()
    # A grammar or a Makefile read as empty would let every name through.
    if not {"test", "run"} <= targets or not subcommands or len(options) < 2:
        print("docs_test: could not read the make targets or morvane-cli's grammar")
        return 1
    docs = documents()
    problems = []
    for doc in docs:
        if not os.path.exists(os.path.join(ROOT, doc)):
            problems.append("%s: missing" % doc)
            continue
        problems += check_document(doc, targets, subcommands, options)
    version = project_version()
    if not version:
        problems.append("CMakeLists.txt: no project(Morvane VERSION ...) to read the version from")
    else:
        problems += version_problems(version)
    problems += architecture_problems()
    problems += message_problems()
    for p in problems:
        print(p)
    if problems:
        print("docs_test: %d problem(s) in %d documents" % (len(problems), len(docs)))
        return 1
    print("docs_test: %d documents name only existing make targets, morvane-cli commands and options, files, "
          "code names and the project's version, and quote only the programs' texts" % len(docs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
