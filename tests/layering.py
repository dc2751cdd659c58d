#!/usr/bin/env python3
"""Checks that every include between the source folders runs downward:
  layering.py <src folder>
A file may include its own folder's headers and those of folders below it, never
those beside or above it. Prints each include that breaks this and exits with 1."""
import os
import re
import sys

# Lower first. Folders on one level know nothing of each other.
LEVELS = [["core"], ["config"], ["websession"], ["conversation"], ["voice", "update", "mascot", "devhooks"],
          ["app"], ["platform"]]
LEVEL = {folder: n for n, folders in enumerate(LEVELS) for folder in folders}

src = sys.argv[1]
faults = []
for folder in sorted(os.listdir(src)):
    if folder not in LEVEL:
        continue
    for root, _, files in os.walk(os.path.join(src, folder)):
        for name in sorted(files):
            path = os.path.join(root, name)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, start=1):
                    match = re.match(r'\s*#\s*include\s+"([a-z_]+)/', line)
                    if not match or match.group(1) == folder:
                        continue
                    target = match.group(1)
                    if target not in LEVEL or LEVEL[target] >= LEVEL[folder]:
                        faults.append(f"{os.path.relpath(path, src)}:{number}: {folder} includes {target}")
for fault in faults:
    print(fault)
sys.exit(1 if faults else 0)
