#!/usr/bin/python3
"""A Markdown document as a page any browser shows, for the Windows packages,
where a .md file opens in no program by default. Headings get the anchors
GitHub gives them, so that links into the page keep working.

Usage: markdown-to-html.py IN.md OUT.html
"""

import html
import re
import sys

import markdown


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    heading = re.search(r"^#\s+(.+)$", text, re.M)
    title = heading.group(1).strip() if heading else "Morvane"
    body = markdown.markdown(text, extensions=["extra", "toc", "sane_lists"])
    # Links to the other documents lead to their .md files, which the
    # packages carry in the same layout.
    page = ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>%s</title>\n"
            "<style>body { max-width: 46em; margin: 2em auto; padding: 0 1em; font-family: sans-serif; "
            "line-height: 1.45 } pre, code { font-family: Consolas, monospace }</style>\n"
            "</head>\n<body>\n%s\n</body>\n</html>\n" % (html.escape(title), body))
    with open(sys.argv[2], "w", encoding="utf-8", newline="\r\n") as f:
        f.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
