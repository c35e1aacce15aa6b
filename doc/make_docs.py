#!/usr/bin/env python3
"""The man pages and the README's tables come from one source: doc/tables/*.md.

  make_docs.py man TEMPLATE OUT VERSION   renders a man page: "@TABLE name@"
                                           lines become the table's entries
  make_docs.py check README                fails when a README table between
                                           "<!-- table NAME -->" and
                                           "<!-- end table -->" differs from
                                           doc/tables/NAME.md
  make_docs.py update README               writes the tables into the README
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TABLES = os.path.join(HERE, "tables")
BLOCK = re.compile(r"(<!-- table ([a-z]+) -->\n)(.*?)(<!-- end table -->)", re.S)


def table(name):
    with open(os.path.join(TABLES, name + ".md"), encoding="utf-8") as f:
        return f.read()


def cells(row):
    # Split on "|" that is not escaped as "\|".
    parts = re.split(r"(?<!\\)\|", row.strip())[1:-1]
    return [p.strip().replace("\\|", "|") for p in parts]


def roff_text(text):
    text = text.replace("\\", "\\e")
    text = re.sub(r"`([^`]*)`", lambda m: "\\fB" + m.group(1) + "\\fR", text)
    text = text.replace("-", "\\-")
    if text[:1] in (".", "'"):
        text = "\\&" + text
    return text


def roff_table(name):
    rows = table(name).strip().split("\n")[2:]  # the header and its rule
    out = []
    for row in rows:
        first, second = cells(row)[:2]
        out += [".TP", roff_text(first), roff_text(second)]
    return "\n".join(out)


def render_man(template, out, version):
    with open(template, encoding="utf-8") as f:
        text = f.read()
    text = text.replace("@VERSION@", version)
    text = re.sub(r"^@TABLE ([a-z]+)@$", lambda m: roff_table(m.group(1)), text, flags=re.M)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


def readme_blocks(readme):
    with open(readme, encoding="utf-8") as f:
        return f.read()


def check(readme):
    text = readme_blocks(readme)
    found = {m.group(2): m.group(3) for m in BLOCK.finditer(text)}
    bad = []
    for name in sorted(n[:-3] for n in os.listdir(TABLES) if n.endswith(".md")):
        if name not in found:
            bad.append("the README has no table %s" % name)
        elif found[name] != table(name):
            bad.append("the README's table %s differs from doc/tables/%s.md" % (name, name))
    for line in bad:
        print(line, file=sys.stderr)
    return 1 if bad else 0


def update(readme):
    text = readme_blocks(readme)
    text = BLOCK.sub(lambda m: m.group(1) + table(m.group(2)) + m.group(4), text)
    with open(readme, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


def main(argv):
    if len(argv) == 5 and argv[1] == "man":
        render_man(argv[2], argv[3], argv[4])
        return 0
    if len(argv) == 3 and argv[1] == "check":
        return check(argv[2])
    if len(argv) == 3 and argv[1] == "update":
        return update(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
