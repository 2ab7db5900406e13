#!/usr/bin/env python3
"""Sizes of C++ sources: lines per file and per function, largest first.

  scripts/code-sizes.py [--top N] [--limit-file L] [--limit-function F] PATH...

PATH is a file or a folder (its *.cpp and *.h, not its subfolders). A function is counted
from the first line of its signature to its closing brace; lambdas and local classes count
as part of the function around them, member functions defined in a class body on their own.
With a limit given, the exit status is 1 when a file or function is longer.
"""
import argparse
import pathlib
import re
import sys

NOT_FUNCTIONS = re.compile(
    r"^(if|for|while|switch|catch|do|else|try|namespace|class|struct|union|enum|return)\b")


def strip(text):
    """The text with comments, strings and character literals blanked, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            k = text.find("(", i)
            delim = ")" + text[i + 2:k] + '"'
            j = text.find(delim, k)
            j = n if j < 0 else j + len(delim)
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * (j - i - 2) + c)
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def functions(text):
    """(name, first line, last line) of every function defined in the text."""
    code = strip(text)
    found = []
    stack = []  # per open brace: True when it opens a function body
    head_start = 0  # where the text before the next brace begins
    in_function = 0
    for i, c in enumerate(code):
        if c == "{":
            head = code[head_start:i]
            starts = False
            if in_function == 0:
                h = " ".join(head.split())
                # Drop a leading template header and access labels.
                h = re.sub(r"^(public|private|protected)\s*:\s*", "", h)
                if "(" in h and not NOT_FUNCTIONS.match(h) and "=" not in h.split("(")[0]:
                    starts = True
            stack.append(starts)
            if starts:
                in_function += 1
                first = head_start + len(head) - len(head.lstrip())
                line = code.count("\n", 0, first) + 1
                name = re.findall(r"([~\w:]+)\s*\(", head)
                found.append([name[0] if name else "?", line, None, len(stack)])
            head_start = i + 1
        elif c == "}":
            if stack:
                if stack.pop():
                    in_function -= 1
                    for f in reversed(found):
                        if f[2] is None:
                            f[2] = code.count("\n", 0, i) + 1
                            break
            head_start = i + 1
        elif c == ";":
            head_start = i + 1
    return [(f[0], f[1], f[2]) for f in found if f[2] is not None]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("paths", nargs="+")
    p.add_argument("--top", type=int, default=5)
    p.add_argument("--limit-file", type=int)
    p.add_argument("--limit-function", type=int)
    a = p.parse_args()
    files = []
    for path in map(pathlib.Path, a.paths):
        files += sorted(path.glob("*.cpp")) + sorted(path.glob("*.h")) if path.is_dir() else [path]
    sizes, funcs = [], []
    for f in files:
        text = f.read_text(encoding="utf-8")
        sizes.append((text.count("\n"), str(f)))
        funcs += [(last - first + 1, f"{f}:{first} {name}") for name, first, last in functions(text)]
    sizes.sort(reverse=True)
    funcs.sort(reverse=True)
    print("largest files (lines):")
    for n, f in sizes[:a.top]:
        print(f"  {n:5d}  {f}")
    print("longest functions (lines):")
    for n, f in funcs[:a.top]:
        print(f"  {n:5d}  {f}")
    over = (a.limit_file and sizes and sizes[0][0] > a.limit_file) or (
        a.limit_function and funcs and funcs[0][0] > a.limit_function)
    return 1 if over else 0


if __name__ == "__main__":
    sys.exit(main())
