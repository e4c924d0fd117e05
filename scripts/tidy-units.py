#!/usr/bin/env python3
"""Runs clang-tidy over translation units the cheap way; scripts/check-style.sh calls it.

Parsing the same library headers (std, Qt, GoogleTest, TBB) in every unit was most of the naming
check's cost. Units built with the same flags share one precompiled header of the library headers
they include, and each clang-tidy run takes several units. Only library headers go into it, so every
file of ours is still parsed, and checked, in each unit as before. A run that reports anything but a
naming finding (a compile error, a header that would not load) is repeated one unit at a time without
the precompiled header, so its report is exactly the plain one.

Usage: tidy-units.py BUILD_DIR JOBS HEADER_FILTER UNIT...   (clang-tidy's output goes to stdout)
"""
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

# A group smaller than this is not worth a precompiled header: building it costs about one parse.
kMinGroupForPch = 3
# Units per clang-tidy run: large enough to save start-up, small enough to spread over the jobs.
kUnitsPerRun = 6

kIncludeRe = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
kDefineRe = re.compile(r'^\s*#\s*define\b')


def isLibraryHeader(name):
    # C++ and Qt headers have no extension; these libraries are header-heavy and macro-clean. C
    # headers (jpeglib.h and the like) may need others before them, so they stay where they are.
    return '.' not in os.path.basename(name) or name.startswith(('gtest/', 'gmock/', 'benchmark/', 'tbb/'))


class IncludeScanner:
    """Follows our own #include "..." lines and collects the library headers, in first-seen order."""

    def __init__(self, root):
        self.root_ = root
        self.cache_ = {}

    def libraryHeaders(self, path):
        seen, order = set(), []
        self.walk_(path, seen, order)
        return order

    def walk_(self, path, seen, order):
        if path in seen:
            return
        seen.add(path)
        for kind, name in self.includes_(path):
            if kind == '<':
                if isLibraryHeader(name) and name not in order:
                    order.append(name)
                continue
            for base in (os.path.dirname(path), self.root_):
                candidate = os.path.normpath(os.path.join(base, name))
                if os.path.isfile(candidate):
                    self.walk_(candidate, seen, order)
                    break

    def includes_(self, path):
        if path not in self.cache_:
            found = []
            try:
                with open(path, encoding='utf-8', errors='replace') as f:
                    for line in f:
                        m = kIncludeRe.match(line)
                        if m:
                            found.append((m.group(1), m.group(2)))
            except OSError:
                pass
            self.cache_[path] = found
        return self.cache_[path]


def definesBeforeIncludes(path):
    # A unit that defines a macro before its includes may change what a library header declares.
    lastInclude, firstDefine = -1, None
    with open(path, encoding='utf-8', errors='replace') as f:
        for number, line in enumerate(f):
            if kIncludeRe.match(line):
                lastInclude = number
            elif firstDefine is None and kDefineRe.match(line):
                firstDefine = number
    return firstDefine is not None and firstDefine < lastInclude


def compileArguments(entry):
    if 'arguments' in entry:
        return list(entry['arguments'])
    return shlex.split(entry['command'])


def withoutBuildPch(args):
    """The arguments less the build's own precompiled header: clang-tidy cannot read one made by g++,
    and without it each unit is parsed from its own includes, as the naming check always did."""
    kept, i = [], 0
    while i < len(args):
        a = args[i]
        if a == '-Winvalid-pch':
            i += 1
            continue
        if a == '-include' and i + 1 < len(args) and args[i + 1].endswith('cmake_pch.hxx'):
            i += 2
            continue
        # clang's form: -Xclang -include-pch -Xclang X.pch -Xclang -include -Xclang X
        if a == '-Xclang' and i + 3 < len(args) and args[i + 1] in ('-include-pch', '-include') and \
                args[i + 3].endswith(('cmake_pch.hxx', 'cmake_pch.hxx.pch')):
            i += 4
            continue
        kept.append(a)
        i += 1
    return kept


def sharedFlags(entry):
    """The flags a precompiled header must be built with: the unit's own, less output, input and our
    PV_ defines (a define the header lacks is allowed; one it has must match)."""
    args = compileArguments(entry)[1:]
    flags, i = [], 0
    source = os.path.normpath(os.path.join(entry['directory'], entry['file']))
    while i < len(args):
        a = args[i]
        if a in ('-o', '-c') and i + 1 < len(args):
            i += 2
            continue
        if a == '-c' or a.startswith('-DPV_') or os.path.normpath(os.path.join(entry['directory'], a)) == source:
            i += 1
            continue
        if a == '-D' and i + 1 < len(args) and args[i + 1].startswith('PV_'):
            i += 2
            continue
        flags.append(a)
        i += 1
    return entry['directory'], tuple(flags)


def clangForTidy():
    # The precompiled header must come from the clang that clang-tidy is built on.
    out = subprocess.run(['clang-tidy', '--version'], capture_output=True, text=True).stdout
    m = re.search(r'version (\d+)\.', out)
    names = ([f'clang++-{m.group(1)}'] if m else []) + ['clang++']
    for name in names:
        path = shutil.which(name)
        if path:
            version = subprocess.run([path, '--version'], capture_output=True, text=True).stdout
            if m is None or re.search(rf'version {m.group(1)}\.', version):
                return path
    return None


def onlyNamingFindings(output):
    for line in output.splitlines():
        if re.match(r'^[^ ]+:\d+:\d+: (warning|error|fatal error): ', line) and \
                '[readability-identifier-naming' not in line:
            return False
        if line.startswith(('Error while processing', 'Error: ')):
            return False
    return True


def main():
    build, jobs, headerFilter = sys.argv[1], max(1, int(sys.argv[2])), sys.argv[3]
    units = [os.path.abspath(u) for u in sys.argv[4:]]
    root = os.getcwd()
    with open(os.path.join(build, 'compile_commands.json')) as f:
        database = json.load(f)
    for e in database:
        e['arguments'] = withoutBuildPch(compileArguments(e))
        e.pop('command', None)
    work = tempfile.mkdtemp(prefix='tidy-units-')
    with open(os.path.join(work, 'compile_commands.json'), 'w') as f:
        json.dump(database, f)
    entries = {}
    for e in database:
        path = os.path.normpath(os.path.join(e['directory'], e['file']))
        entries.setdefault(path, []).append(e)

    # The compiler's own warnings are not part of the check ('-*' turns them off), so they are not
    # computed either: that alone was a tenth of each run.
    tidy = ['clang-tidy', '-p', work, '--quiet', f'--header-filter={headerFilter}', '--extra-arg=-w']
    clang = clangForTidy()
    groups, alone = {}, []
    for unit in units:
        found = entries.get(unit, [])
        # Units without exactly one command (not built here, or built twice) run as clang-tidy picks.
        if clang is None or len(found) != 1 or definesBeforeIncludes(unit):
            alone.append(unit)
        else:
            groups.setdefault(sharedFlags(found[0]), []).append(unit)
    for key in [k for k, members in groups.items() if len(members) < kMinGroupForPch]:
        alone.extend(groups.pop(key))

    scanner = IncludeScanner(root)
    try:
        def buildPch(index, key):
            directory, flags = key
            headers = []
            for unit in groups[key]:
                headers += [h for h in scanner.libraryHeaders(unit) if h not in headers]
            if not headers:
                return key, None
            prefix = os.path.join(work, f'group{index}.h')
            pch = prefix + '.pch'
            with open(prefix, 'w') as f:
                f.writelines(f'#include <{h}>\n' for h in headers)
            command = [clang, *flags, '-w', '-x', 'c++-header', prefix, '-Xclang', '-emit-pch',
                       '-fpch-instantiate-templates', '-o', pch]
            done = subprocess.run(command, cwd=directory, capture_output=True)
            return key, pch if done.returncode == 0 else None

        def runTidy(files, pch):
            extra = ['--extra-arg=-include-pch', f'--extra-arg={pch}'] if pch else []
            done = subprocess.run(tidy + extra + files, capture_output=True, text=True)
            output = done.stdout
            if pch and not onlyNamingFindings(output):
                # Anything but a naming finding: ask again the plain way, one unit at a time.
                output = ''.join(runTidy([f], None) for f in files)
            return output

        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            pchs = dict(pool.map(lambda item: buildPch(*item), enumerate(groups)))
            runs = [([u], None) for u in alone]
            for key, members in groups.items():
                for start in range(0, len(members), kUnitsPerRun):
                    runs.append((members[start:start + kUnitsPerRun], pchs[key]))
            # Larger runs first, so that the last ones to finish are short.
            runs.sort(key=lambda run: -len(run[0]))
            for output in pool.map(lambda run: runTidy(*run), runs):
                sys.stdout.write(output)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    main()
