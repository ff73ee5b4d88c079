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

Each problem is printed with its document and line; the status is 1 when
there is any. Runs from any folder.

Usage: docs_test.py
"""

import glob
import os
import re
import sys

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
    for p in problems:
        print(p)
    if problems:
        print("docs_test: %d problem(s) in %d documents" % (len(problems), len(docs)))
        return 1
    print("docs_test: %d documents name only existing make targets, morvane-cli commands and options, and files"
          % len(docs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
