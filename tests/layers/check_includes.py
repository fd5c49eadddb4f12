#!/usr/bin/env python3
"""Holds every #include "..." of the tree against the folder -> folder edges of a rules file.

Usage: check_includes.py SOURCE_DIR RULES_FILE
Prints each include across an edge the rules do not allow and exits 1; exits 0 when there is none.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCES = ('.h', '.hpp', '.c', '.cc', '.cpp')
SKIPPED = {'.git', 'build', 'build-package', 'build-sanitized', 'build-fuzz', 'build-bench'}


def read_rules(path):
    allowed, nodes = {}, {}
    with open(path, encoding='utf-8') as rules:
        for number, line in enumerate(rules, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            name, sep, rest = line.partition(':')
            if not sep:
                sys.exit(f'{path}:{number}: expected "FOLDER: FOLDERS"')
            name, targets = name.strip(), rest.split()
            if name.startswith('node '):
                for file in targets:
                    nodes[file] = name[len('node '):].strip()
            elif name in allowed:
                sys.exit(f'{path}:{number}: {name} given twice')
            else:
                allowed[name] = set(targets)
    return allowed, nodes


def node_of(relative, allowed, nodes):
    """The node a source file belongs to: its own node, else its deepest folder the rules name."""
    if relative in nodes:
        return nodes[relative]
    folder = os.path.dirname(relative)
    while folder:
        if folder in allowed:
            return folder
        folder = os.path.dirname(folder)
    return None


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    root, rules_path = os.path.abspath(sys.argv[1]), sys.argv[2]
    allowed, nodes = read_rules(rules_path)
    faults = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED and not d.startswith('build'))
        for file in sorted(files):
            if not file.endswith(SOURCES):
                continue
            path = os.path.join(folder, file)
            relative = os.path.relpath(path, root)
            source = node_of(relative, allowed, nodes)
            if source is None:
                if os.path.dirname(relative):
                    faults.append(f'{relative}: its folder is not in {rules_path}')
                continue
            if '*' in allowed[source]:
                continue
            with open(path, encoding='utf-8', errors='replace') as text:
                content = text.read()
            for match in INCLUDE.finditer(content):
                name = match.group(1)
                line = content.count('\n', 0, match.start()) + 1
                beside = os.path.normpath(os.path.join(os.path.dirname(relative), name))
                if os.path.isfile(os.path.join(root, beside)):
                    target_file = beside
                elif os.path.isfile(os.path.join(root, name)):
                    target_file = os.path.normpath(name)
                else:
                    faults.append(f'{relative}:{line}: "{name}" is no file of the tree')
                    continue
                target = node_of(target_file, allowed, nodes)
                if target is None:
                    faults.append(f'{relative}:{line}: "{name}" is in a folder not in {rules_path}')
                elif target != source and target not in allowed[source]:
                    faults.append(f'{relative}:{line}: {source} may not include {target} ("{name}")')
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} include(s) against the layers in {rules_path}')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
