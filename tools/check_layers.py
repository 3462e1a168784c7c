#!/usr/bin/env python3
"""The layer check of the build.

Reads the map the build writes (one library a line: target|include root|folder|direct
dependencies|folders holding its files) and refuses, with one line per finding:
  - an include of a header of a library the including library does not depend on;
  - a dependency cycle among the libraries;
  - a system header (POSIX, Windows) or conditional compilation (#if, #ifdef, …) outside
    the platform folders and `main`.
On success it touches the stamp file named second.

usage: check_layers.py <map> <stamp>
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
CONDITIONAL = re.compile(r'^\s*#\s*(if|ifdef|ifndef|elif|elifdef|elifndef)\b')
SYSTEM_HEADERS = re.compile(
    r'^(unistd\.h|pthread\.h|fcntl\.h|poll\.h|signal\.h|csignal|dirent\.h|dlfcn\.h|spawn\.h|'
    r'termios\.h|sys/.*|arpa/.*|netinet/.*|windows\.h|winsock2?\.h|ws2tcpip\.h|'
    r'shellapi\.h|shlobj\.h|objbase\.h|combaseapi\.h|mmdeviceapi\.h|audiopolicy\.h)$')


def platform_file(path):
    parts = path.replace('\\', '/').split('/')
    # A `win32` folder holds the Windows side of a seam, as a platform folder does.
    return 'platform' in parts or 'win32' in parts or os.path.basename(path) == 'main.cpp'


def read_map(path):
    libs = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            target, root, folder, deps, scan = line.split('|')
            libs[target] = {
                'root': os.path.normpath(root),
                'folder': folder.strip('/'),
                'deps': [d for d in deps.split(',') if d],
                'scan': [os.path.normpath(s) for s in scan.split(',') if s],
            }
    return libs


def find_cycle(libs):
    state = {}

    def visit(t, trail):
        state[t] = 'open'
        for d in libs[t]['deps']:
            if d not in libs:
                continue
            if state.get(d) == 'open':
                return trail + [t, d]
            if d not in state:
                found = visit(d, trail + [t])
                if found:
                    return found
        state[t] = 'done'
        return None

    for t in sorted(libs):
        if t not in state:
            found = visit(t, [])
            if found:
                return found[found.index(found[-1]):]
    return None


def owner_of(include, root, libs):
    """The library whose folder holds `include` (a path under `root`), longest folder first."""
    best = None
    for t, lib in libs.items():
        folder = lib['folder']
        if lib['root'] != root or (folder and not include.startswith(folder + '/')):
            continue
        if not folder and not os.path.exists(os.path.join(root, include)):
            continue
        if best is None or len(folder) > len(libs[best]['folder']):
            best = t
    return best


def files_of(lib, libs):
    """The library's own files: those under its folders that no deeper library claims."""
    deeper = [os.path.join(l['root'], l['folder']) for l in libs.values()]
    out = []
    for top in lib['scan']:
        for dirpath, _, names in os.walk(top):
            claimed = [d for d in deeper
                       if d != os.path.join(lib['root'], lib['folder'])
                       and (dirpath + '/').startswith(d + '/')
                       and len(d) > len(top)]
            if claimed:
                continue
            for n in sorted(names):
                if n.endswith(('.cpp', '.hpp', '.h', '.cc')):
                    out.append(os.path.join(dirpath, n))
    return out


def main():
    map_path, stamp = sys.argv[1], sys.argv[2]
    libs = read_map(map_path)
    problems = []

    cycle = find_cycle(libs)
    if cycle:
        problems.append('dependency cycle: ' + ' -> '.join(cycle))

    common = [t for t, l in libs.items() if l['folder'] == 'velmora']
    for target, lib in sorted(libs.items()):
        allowed = {target, *lib['deps']}
        for path in files_of(lib, libs):
            if os.path.basename(path) == 'main.cpp':
                continue
            here = os.path.dirname(path)
            with open(path, encoding='utf-8') as f:
                lines = f.readlines()
            for number, line in enumerate(lines, 1):
                where = f'{path}:{number}'
                if CONDITIONAL.match(line) and not platform_file(path):
                    problems.append(f'{where}: conditional compilation belongs in a platform '
                                    'folder or main')
                m = INCLUDE.match(line)
                if not m:
                    continue
                kind, name = m.groups()
                if kind == '<':
                    if SYSTEM_HEADERS.match(name) and not platform_file(path):
                        problems.append(f'{where}: <{name}> is a system interface: it belongs '
                                        'behind the platform seam')
                    continue
                if os.path.exists(os.path.join(here, name)) and '/' not in name:
                    continue  # a neighbour in the same folder
                if name.startswith('velmora/'):
                    owner = common[0] if common else None
                else:
                    owner = owner_of(name, lib['root'], libs)
                if owner is None:
                    problems.append(f'{where}: "{name}" is not a header of any library')
                elif owner not in allowed:
                    problems.append(f'{where}: {target} includes "{name}" of {owner}, which it '
                                    f'does not depend on (it depends on: '
                                    f'{", ".join(lib["deps"]) or "nothing"})')

    if problems:
        for p in problems:
            print(p, file=sys.stderr)
        print(f'layer check: {len(problems)} problem(s); the allowed dependencies are the '
              'DEPENDS of each velmora_library() in the CMakeLists', file=sys.stderr)
        return 1
    with open(stamp, 'w') as f:
        f.write('ok\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
