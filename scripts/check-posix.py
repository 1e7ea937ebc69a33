#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
#
# Lists every POSIX header and POSIX macro that the git-tracked sources of
# src/, tools/, interfaces/ and support/ use outside a POSIX branch, where a
# Windows compiler without them (MSVC) would stop. A POSIX branch is
#   - a file that only POSIX builds compile: under a posix/ folder, named
#     Posix*, or one of POSIX_ONLY below;
#   - the lines under #if !defined(_WIN32) (#ifndef _WIN32, or a condition
#     that names __unix__, __linux__ or __APPLE__), or under the #else of
#     #if defined(_WIN32) (#ifdef _WIN32, _MSC_VER, WIN32).
# Prints "file:line: what" for each and exits 1; exits 77 (skipped) outside
# a git work tree.
#
#   python3 scripts/check-posix.py [SOURCE_DIR]
import os
import re
import subprocess
import sys

# Files that the build compiles on POSIX only (support/CMakeLists.txt).
POSIX_ONLY = {"support/TargetShapes.cpp", "support/TargetShapes.h"}

# Headers that MSVC's C runtime and Windows SDK do not have.
HEADERS = re.compile(
    r"#\s*include\s*<((unistd|dirent|pthread|pwd|grp|poll|ftw|libgen|strings|termios|syslog|spawn|fnmatch|"
    r"glob|dlfcn|sched|semaphore|netdb|langinfo|iconv)\.h|sys/(wait|mman|socket|time|resource|uio|ioctl|file|"
    r"statvfs|xattr|un|random|select|utsname|sysmacros|acl|fsuid|prctl|vfs|sendfile|param)\.h|"
    r"(linux|arpa|netinet|acl)/[^>]+)>")
# Macros of POSIX headers that MSVC lacks (its <sys/stat.h> and <fcntl.h>
# have _S_IFDIR and _O_* forms instead).
MACROS = re.compile(
    r"\b(STD(IN|OUT|ERR)_FILENO|S_IS(DIR|REG|LNK|FIFO|SOCK|CHR|BLK)|S_IFLNK|S_IFSOCK|S_IR(USR|GRP|OTH|WXU)|"
    r"S_IW(USR|GRP|OTH)|S_IX(USR|GRP|OTH)|O_(NOFOLLOW|CLOEXEC|DIRECTORY|NOCTTY|NONBLOCK|PATH|TMPFILE|NOATIME)|"
    r"AT_(FDCWD|SYMLINK_NOFOLLOW|REMOVEDIR|EMPTY_PATH)|F_(GETFD|SETFD|GETFL|SETFL|OFD_SETLK)|FD_CLOEXEC)\b")
WINDOWS = re.compile(r"\b(_WIN32|_WIN64|_MSC_VER|WIN32)\b")
UNIX = re.compile(r"\b(__unix__|__unix|__linux__|__APPLE__)\b")


def branch(directive, condition):
    """'posix', 'windows' or 'other' for the branch an #if opens."""
    condition = condition.strip()
    if directive == "ifndef":
        return "posix" if WINDOWS.fullmatch(condition) else "other"
    if directive == "ifdef":
        return "windows" if WINDOWS.fullmatch(condition) else ("posix" if UNIX.fullmatch(condition) else "other")
    # "#if": a condition that is one test of a Windows macro, possibly
    # negated, and possibly narrowed by further "&&" terms.
    first = re.split(r"&&", condition)[0].strip()
    if "||" in condition:
        return "other"
    negated = first.startswith("!")
    first = first.lstrip("!").strip()
    m = re.fullmatch(r"(defined\s*\(?\s*)?(\w+)\s*\)?", first)
    if m and WINDOWS.fullmatch(m.group(2)):
        return "posix" if negated else "windows"
    if m and UNIX.fullmatch(m.group(2)) and not negated:
        return "posix"
    return "other"


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    text = re.sub(r"//[^\n]*", "", text)
    return re.sub(r'"(\\.|[^"\\\n])*"', '""', text)


def check(path, text):
    findings = []
    stack = []  # the branches of the open conditionals
    for number, line in enumerate(strip_comments(text).split("\n"), 1):
        d = re.match(r"\s*#\s*(ifdef|ifndef|if|elif|else|endif)\b(.*)", line)
        if d:
            kind, rest = d.group(1), d.group(2)
            if kind in ("if", "ifdef", "ifndef"):
                stack.append(branch(kind, rest))
            elif kind == "else" and stack:
                stack[-1] = {"posix": "windows", "windows": "posix"}.get(stack[-1], "other")
            elif kind == "elif" and stack:
                stack[-1] = "other" if stack[-1] != "windows" else branch("if", rest)
            elif kind == "endif" and stack:
                stack.pop()
        if "posix" in stack:
            continue
        for pattern, what in ((HEADERS, "POSIX header"), (MACROS, "POSIX macro")):
            for m in pattern.finditer(line if pattern is HEADERS else ("" if d else line)):
                findings.append(f"{path}:{number}: {what} {m.group(0).strip()} outside a POSIX branch")
    return findings


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    os.chdir(root)
    try:
        files = subprocess.run(["git", "ls-files", "-z", "--", "src", "tools", "interfaces", "support"],
                               check=True, capture_output=True).stdout.decode().split("\0")
    except (OSError, subprocess.CalledProcessError):
        print("not a git work tree (or no git): skipped")
        return 77
    files = [f for f in files if f.endswith((".cpp", ".h")) and os.path.isfile(f)]
    findings = []
    for f in files:
        if "/posix/" in f"/{f}" or os.path.basename(f).startswith("Posix") or f in POSIX_ONLY:
            continue
        with open(f, encoding="utf-8") as source:
            findings += check(f, source.read())
    for finding in findings:
        print(finding)
    print(f"check-posix: {len(findings)} POSIX names outside a POSIX branch in {len(files)} files")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
