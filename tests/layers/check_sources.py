#!/usr/bin/env python3
"""Every C++ file of a source folder is named in that folder's CMakeLists.txt.

Usage: check_sources.py SOURCE_DIR FOLDER...
The libraries list their files by hand: a file added to a folder and left out of its list would
silently not be built. Prints each one left out and exits 1.
"""
import os
import re
import sys


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    root, missing = sys.argv[1], []
    for folder in sys.argv[2:]:
        path = os.path.join(root, folder)
        with open(os.path.join(path, 'CMakeLists.txt'), encoding='utf-8') as lists:
            named = set(re.findall(r'[\w./-]+\.(?:cpp|h)\b', lists.read()))
        for file in sorted(os.listdir(path)):
            if file.endswith(('.cpp', '.h')) and file not in named:
                missing.append(f'{folder}/{file} is not in {folder}/CMakeLists.txt')
    for line in missing:
        print(line)
    return 1 if missing else 0


if __name__ == '__main__':
    sys.exit(main())
