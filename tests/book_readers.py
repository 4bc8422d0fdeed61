"""The book formats read back by real readers.

    book_readers.py READER SAMPLE [--required]

Runs SAMPLE (book_sample) to write the fixture book (book_fixture.h) in a
format, reads the file with a program made for that format and checks that
what the reader sees is the book:

- json:     python's json module, the object equal to the expected one
            (the book under /b /r, and the words without /b);
- csv:      python's csv module in strict mode, the records equal to the
            expected ones, every record ended by CR LF (both as json);
- html:     html5lib in strict mode (a parse error fails), the title, the
            <h1>, and the <h2> of each group with its nested lists;
- md:       cmark renders it, and html5lib reads the same structure out of
            cmark's HTML;
- pdflatex, lualatex: the tex format \\input in a LaTeX document with
            makeidx, compiled with -halt-on-error and no character missing
            from the fonts; pdftotext of the result shows every entry in
            order.

A reader that is not installed skips the test (exit status 77) unless
--required is given or the environment has CI set to a true value: then
it fails. scripts/install-deps test installs every reader.
"""

import csv
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata

SKIPPED = 77

DOCUMENT = 'Bible & "notes" <1>.txt'

# The fixture book: group, heading, numbers, their items under /r (a
# hyphen-minus in each range), see, see also, searches.
ENTRIES = [
    ("#", ["--help"], ["2"], "2", [], [], ["--help"]),
    ("#", ["#include <stdio.h>"], ["7", "8"], "7, 8", [], [], ["#include"]),
    ("#", ["$5 & 50% off"], ["3"], "3", [], [], ["$5"]),
    ("#", ["\\begin{x} ~a^b_c"], ["4"], "4", [], ["#include <stdio.h>"], ["\\begin"]),
    ("A", ["Aaron"], ["5", "6"], "5, 6", [], ["Moses"], ["Aaron"]),
    ("A", ["Apostles"], [], "", [], [], []),
    ("A", ["Apostles", "Paul"], ["14", "15", "16", "20"], "14-16, 20", [], [], ["Paul"]),
    ("A", ["Apostles", "Paul", "letters"], ["21", "22"], "21, 22", [], [],
     ["epistle", "letter"]),
    ("A", ["Apostles", "Peter"], ["30"], "30", [], [], ["Peter"]),
    ("A", ["Asterisk *bold* [link](x) `code`"], ["9"], "9", [], [], ["asterisk"]),
    ("B", ["Bible"], [], "", ["Scripture"], [], []),
    ("B", ['Bread, "daily"'], ["10", "11", "12"], "10-12", [], [], ["bread"]),
    ("E", ["\u00c9cole"], ["33"], "33", [], [], ["\u00e9cole"]),
    ("E", ["Exodus"], ["41"], "41", [], [], ["Exodus"]),
    ("E", ["Exodus", "plagues"], ["42", "43", "44"], "42-44", [], [], ["plague"]),
    ("E", ["Ezra"], ["50"], "50", [], [], ["Ezra"]),
    ("M", ["Moses"], ["3", "9", "10", "11", "40"], "3, 9-11, 40", [], ["Aaron"], ["Moses"]),
    ("M", ["Moses", "law"], ["17"], "17", [], [], ["law"]),
    ("M", ["Moses", "law", "tablets"], ["18", "19", "20"], "18-20", [], [], ["tablets"]),
    ("M", ["Mount Sinai"], ["18"], "18", [], [], ["Sinai"]),
    ("P", ["Preface"], ["ix", "x", "xi", "xii"], "ix-xii", [], [], ["preface"]),
    ("S", ["Scripture"], ["2"], "2", [], ["Bible", "Testament"], ["Scripture"]),
]

# The words of a run without /b: word, numbers.
WORDS = [
    ("cat", ["1", "3"]),
    ("dog", ["2"]),
    ("bird", []),
    ('a,b "c"', ["4", "5", "6"]),
]


def required():
    return "--required" in sys.argv[3:] or os.environ.get("CI", "").lower() in (
        "1", "true", "yes")


def missing(what):
    """Ends the test for a reader that is not there."""
    if required():
        print(f"FAIL: {what} is not installed (scripts/install-deps test installs it); "
              "the readers are required here")
        sys.exit(1)
    print(f"SKIPPED: {what} is not installed (scripts/install-deps test installs it)")
    sys.exit(SKIPPED)


def need_program(name):
    if shutil.which(name) is None:
        missing(name)


def html5lib_module():
    try:
        import html5lib  # pylint: disable=import-outside-toplevel
    except ImportError:
        missing(f"html5lib for {sys.executable}")
    return html5lib


def write_sample(sample, work, format_name, options, name):
    path = os.path.join(work, name)
    subprocess.run([sample, format_name, *options, path], check=True)
    with open(path, "rb") as file:
        return file.read()


def entry_line(entry, dash, see, see_also):
    """The printed line of an entry: its last level, its items, its
    cross-references, as `see` and `see_also` lead them."""
    _, heading, _, items, see_targets, also_targets, _ = entry
    line = heading[-1]
    if items:
        line += ", " + items.replace("-", dash)
    if see_targets:
        line += see + "; ".join(see_targets)
    if also_targets:
        line += see_also + "; ".join(also_targets)
    return line


def expected_tree(dash, see, see_also):
    """The groups and their nested entries: [(label, [(line, children)])]."""
    groups = []
    for entry in ENTRIES:
        group, heading = entry[0], entry[1]
        if not groups or groups[-1][0] != group:
            groups.append((group, []))
        items = groups[-1][1]
        for _ in heading[1:]:
            items = items[-1][1]
        items.append((entry_line(entry, dash, see, see_also), []))
    return groups


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def check_equal(what, actual, expected):
    if actual != expected:
        fail(f"{what}:\n  read:     {actual!r}\n  expected: {expected!r}")


# JSON and CSV


def expected_json():
    return {
        "document": DOCUMENT,
        "entries": [{
            "group": group,
            "heading": heading,
            "numbers": numbers,
            "see": see,
            "see_also": see_also,
            "searches": searches,
        } for group, heading, numbers, _, see, see_also, searches in ENTRIES],
    }


def expected_words_json():
    return {
        "document": "doc.txt",
        "entries": [{
            "heading": [word],
            "numbers": numbers,
            "see": [],
            "see_also": [],
            "searches": [word],
        } for word, numbers in WORDS],
    }


def read_json(data):
    return json.loads(data.decode("utf-8"))


def check_json(sample, work):
    check_equal("the book",
                read_json(write_sample(sample, work, "json", ["/b", "/r"], "book.json")),
                expected_json())
    check_equal("the words", read_json(write_sample(sample, work, "json", [], "words.json")),
                expected_words_json())


def read_csv(data):
    text = data.decode("utf-8")
    if text.count("\n") != text.count("\r\n") or not text.endswith("\r\n"):
        fail("a record of the CSV does not end in CR LF")
    return list(csv.reader(io.StringIO(text, newline=""), strict=True))


CSV_HEADER = ["heading", "subheading", "subsubheading", "numbers", "see", "see_also"]


def check_csv(sample, work):
    book = [CSV_HEADER]
    for _, heading, _, items, see, see_also, _ in ENTRIES:
        levels = heading + [""] * (3 - len(heading))
        book.append(levels + [items, "; ".join(see), "; ".join(see_also)])
    check_equal("the book", read_csv(write_sample(sample, work, "csv", ["/b", "/r"], "book.csv")),
                book)
    words = [CSV_HEADER] + [[word, "", "", ", ".join(numbers), "", ""] for word, numbers in WORDS]
    check_equal("the words", read_csv(write_sample(sample, work, "csv", [], "words.csv")), words)


# HTML and Markdown


def element_text(element, skip_lists):
    """The text of `element` with each element inside it shown as its tags,
    "<em>See</em>", and without its nested lists under `skip_lists`."""
    text = element.text or ""
    for child in element:
        if not (skip_lists and child.tag == "ul"):
            text += f"<{child.tag}>{element_text(child, False)}</{child.tag}>"
        text += child.tail or ""
    return " ".join(text.split())


def read_list(ul):
    items = []
    for child in ul:
        if child.tag != "li":
            fail(f"a <{child.tag}> in a list")
        lists = [grandchild for grandchild in child if grandchild.tag == "ul"]
        if len(lists) > 1:
            fail("an item with two lists")
        items.append((element_text(child, True), read_list(lists[0]) if lists else []))
    return items


def read_groups(elements):
    """The <h2> groups and their lists, from the elements of a body."""
    groups = []
    for element in elements:
        if element.tag == "h2":
            groups.append((element_text(element, False), []))
        elif element.tag == "ul":
            if not groups or groups[-1][1]:
                fail("a list that does not follow a group's heading")
            groups[-1] = (groups[-1][0], read_list(element))
        elif element.tag != "h1":
            fail(f"a <{element.tag}> among the groups")
    return groups


def html_tree():
    return expected_tree("\u2013", ". <em>See</em> ", ". <em>See also</em> ")


def check_html(sample, work):
    html5lib = html5lib_module()
    data = write_sample(sample, work, "html", ["/b", "/r"], "book.html")
    parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
    try:
        page = parser.parse(data)
    except html5lib.html5parser.ParseError as error:
        fail(f"not valid HTML5: {error}")
    if not re.match(rb'<!DOCTYPE html>\n<html>\n<head>\n<meta charset="utf-8">', data):
        fail("the page does not start with its doctype and charset")
    check_equal("the title", page.find("head/title").text, f"Index of {DOCUMENT}")
    body = page.find("body")
    check_equal("the heading", element_text(body.find("h1"), False), f"Index of {DOCUMENT}")
    check_equal("the groups", read_groups(list(body)), html_tree())


def check_md(sample, work):
    need_program("cmark")
    html5lib = html5lib_module()
    write_sample(sample, work, "md", ["/b", "/r"], "book.md")
    rendered = subprocess.run(["cmark", os.path.join(work, "book.md")], check=True,
                              capture_output=True).stdout
    fragment = html5lib.parseFragment(rendered.decode("utf-8"), namespaceHTMLElements=False)
    check_equal("the groups", read_groups(list(fragment)), html_tree())


# TeX

TEX_DOCUMENT = r"""\documentclass{article}
\usepackage{makeidx}
\hyphenpenalty=10000
\exhyphenpenalty=10000
\tracinglostchars=2
\begin{document}
\input{book.ind}
\end{document}
"""

# What the fonts of the engines print for a few ASCII characters, as
# pdftotext reads them: OT1 under pdflatex shows "_" as a rule, no text,
# and "É" as an accent over an "E", which NFC composes.
PRINTED = {"\u02dc": "~", "\u02c6": "^", "\u201d": '"', "\u201c": '"', "\u2018": "`",
           "_": " "}


def printed(text):
    text = unicodedata.normalize("NFC", text)
    for shown, written in PRINTED.items():
        text = text.replace(shown, written)
    return " ".join(text.split())


def check_tex(sample, work, engine):
    need_program(engine)
    need_program("pdftotext")
    write_sample(sample, work, "tex", ["/b", "/r"], "book.ind")
    with open(os.path.join(work, "book.tex"), "w", encoding="utf-8") as file:
        file.write(TEX_DOCUMENT)
    run = subprocess.run([engine, "-interaction=nonstopmode", "-halt-on-error", "book.tex"],
                         cwd=work, stdin=subprocess.DEVNULL, capture_output=True, check=False)
    with open(os.path.join(work, "book.log"), encoding="utf-8", errors="replace") as file:
        log = file.read()
    if run.returncode != 0:
        fail(f"{engine} failed with status {run.returncode}:\n{log[-3000:]}")
    if "Missing character" in log:
        fail(f"{engine} found characters its fonts do not have:\n" +
             "\n".join(line for line in log.splitlines() if "Missing character" in line))
    text = subprocess.run(["pdftotext", "-enc", "UTF-8", "book.pdf", "-"], cwd=work,
                          check=True, capture_output=True).stdout.decode("utf-8")
    shown = printed(text)
    at = 0
    for entry in ENTRIES:
        line = printed(entry_line(entry, "\u2013", ", see ", ", see also "))
        found = shown.find(line, at)
        if found < 0:
            fail(f"{engine}: {line!r} is not in the text after {shown[at:at + 200]!r}")
        at = found + len(line)


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        sys.exit(2)
    reader, sample = sys.argv[1], sys.argv[2]
    checks = {
        "json": check_json,
        "csv": check_csv,
        "html": check_html,
        "md": check_md,
        "pdflatex": lambda s, w: check_tex(s, w, "pdflatex"),
        "lualatex": lambda s, w: check_tex(s, w, "lualatex"),
    }
    if reader not in checks:
        print(f"unknown reader {reader}")
        sys.exit(2)
    with tempfile.TemporaryDirectory() as work:
        checks[reader](sample, work)
    print(f"{reader}: read as expected")


if __name__ == "__main__":
    main()
