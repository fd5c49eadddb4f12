#!/usr/bin/env python3
"""Renders each man page with man -l, as a reader sees it, and fails on the marks of roff gone
wrong: words glued together (a run of letters too long for a word, a letter right after ';' or
')'), a sentence cut by an empty line, a tag left alone where help2man misread a line.
Usage: check_man_pages.py PAGE... [--require PAGE_NAME TEXT]..."""
import os
import re
import subprocess
import sys

LONGEST_WORD = 20  # letters; Portuguese words this long are rare, glued ones common
GLUED = re.compile(r"[;)][^\W\d_]")
LONE_TAG = re.compile(r"^ {7}[^\W\d_a-z]+$")


def render(page):
    env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8", MANPAGER="cat", PAGER="cat")
    env.pop("MAN_KEEP_FORMATTING", None)
    out = subprocess.run(["man", "-l", page], env=env, check=True, capture_output=True, text=True)
    return out.stdout.splitlines()


def indent(line):
    return len(line) - len(line.lstrip(" "))


def problems(lines):
    found = []
    for n, line in enumerate(lines):
        for word in re.findall(r"[^\W\d_]+", line):
            if len(word) > LONGEST_WORD:
                found.append(f"glued words {word!r}: {line.strip()}")
        if GLUED.search(line):
            found.append(f"no space after ; or ): {line.strip()}")
        if LONE_TAG.match(line):
            found.append(f"a tag without its text: {line.strip()}")
        if (n + 2 < len(lines) and line.strip() and re.search(r"[^\W\d_,]$", line) and not lines[n + 1].strip()
                and lines[n + 2].strip() and indent(lines[n + 2]) == indent(line)
                and re.match(r"[a-zà-ú]", lines[n + 2].strip())):
            found.append(f"sentence cut by an empty line: {line.strip()} / {lines[n + 2].strip()}")
    return found


def main(args):
    required = []
    pages = []
    while args:
        if args[0] == "--require":
            required.append((args[1], args[2]))
            args = args[3:]
        else:
            pages.append(args.pop(0))
    failed = False
    for page in pages:
        lines = render(page)
        name = os.path.basename(page).split(".")[0]
        text = "\n".join(lines)
        for found in problems(lines):
            print(f"{name}: {found}")
            failed = True
        for wanted_name, wanted in required:
            if wanted_name == name and wanted not in text:
                print(f"{name}: does not mention {wanted!r}")
                failed = True
    if not failed:
        print(f"{len(pages)} man pages read well")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
