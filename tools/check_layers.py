#!/usr/bin/env python3
"""The layer check of the build.

Reads the map the build writes (one library a line: target|include root|folder|direct
dependencies|folders holding its files|other libraries it links) and refuses, with one
line per finding:
  - an include of a header of a library the including library does not depend on;
  - an include that climbs out of its library ("../../common/src/…"), or names a file by
    an absolute path;
  - a dependency cycle among the libraries;
  - a system header (POSIX, Windows), a call only one operating system has (gmtime_r,
    getpid, _fileno, …) or conditional compilation (#if, #ifdef, …) outside the platform
    folders and `main`;
  - a header of a desktop toolkit or system library outside the folders that wrap it:
    GTK, GLib and X11 in the GTK shell and its page host (folders named gtk or pages),
    WebKitGTK and libsoup in the page host only (so the program never loads the web
    engine itself); libpng and
    ICU in Linux platform folders (named linux); the Windows SDK in Windows platform
    folders (named windows, or win32 for a Windows shell; common's helper layer for
    Windows, include/velmora/windows/, is one);
  - a header of a third-party library (nlohmann/json, Boost, spdlog) in a library that
    does not list it among the libraries it links (LINK in its velmora_library()).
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
    r'termios\.h|malloc\.h|pwd\.h|grp\.h|sched\.h|semaphore\.h|syslog\.h|netdb\.h|'
    r'ifaddrs\.h|execinfo\.h|link\.h|strings\.h|libgen\.h|glob\.h|fnmatch\.h|mqueue\.h|'
    r'sys/.*|arpa/.*|netinet/.*|net/.*|linux/.*)$')

# Folders that are platform folders: `platform` and what lies under it, and the Windows
# folders of a seam that has no platform folder of its own (a shell: shell/win32/).
WINDOWS_FOLDERS = {'windows', 'win32'}

# Headers of the Windows SDK and its C runtime (file names are matched without case, as
# the system's own compiler finds them).
WINDOWS_HEADERS = re.compile(
    r'^(windows|windef|winbase|winuser|wingdi|winnt|winerror|winreg|winsvc|winver|winnls|'
    r'winsock2?|ws2tcpip|ws2def|mswsock|winstring|wincodec|wininet|winhttp|winternl|'
    r'minwindef|ntdef|ntstatus|basetsd|guiddef|initguid|unknwn|objbase|objidl|combaseapi|'
    r'ole2|oleauto|oleacc|olectl|propidl|propkey|propkeydef|propsys|propvarutil|'
    r'shellapi|shlobj|shlobj_core|shlwapi|shobjidl|shobjidl_core|shtypes|knownfolders|'
    r'shellscalingapi|commctrl|commdlg|dwmapi|uxtheme|mmdeviceapi|audiopolicy|audioclient|'
    r'endpointvolume|functiondiscoverykeys(_devpkey)?|devpkey|mmsystem|mmreg|'
    r'psapi|tlhelp32|iphlpapi|iprtrmib|tcpmib|sddl|aclapi|accctrl|securitybaseapi|'
    r'processthreadsapi|synchapi|fileapi|handleapi|errhandlingapi|libloaderapi|'
    r'consoleapi|namedpipeapi|memoryapi|sysinfoapi|timezoneapi|stringapiset|'
    r'userenv|wtsapi32|lmcons|dbghelp|versionhelpers|roapi|inspectable|asyncinfo|'
    r'activation|hstring|rpc|rpcndr|webview2|io|direct|process|conio|tchar|crtdbg)\.h$'
    r'|^(wrl|wil|winrt|windows\.[\w.]+)(/.*|\.h)$',
    re.IGNORECASE)

# The headers of the desktop's toolkits and system libraries, and where each may be used.
#   (whose headers, pattern, folder names that may use them, where that is)
WRAPPED_HEADERS = [
    ('Windows', WINDOWS_HEADERS, WINDOWS_FOLDERS,
     'a Windows platform folder (platform/windows/, shell/win32/, velmora/windows/)'),
    ('WebKitGTK', re.compile(r'^(webkit2?|JavaScriptCore|jsc|libsoup)(-[\d.]+)?/'), {'pages'},
     'the page host (shell/pages/)'),
    ('GTK', re.compile(
        r'^(gtk|gdk|gdk-pixbuf|glib|gio|gobject|gmodule|'
        r'cairo|pango|atk|X11|xcb|wayland|libayatana-appindicator|libappindicator|'
        r'libnotify)(-[\d.]+)?/'
        r'|^(glib|glib-object|glib-unix|gio|gmodule|gtk|gdk|cairo|pango|atk|xcb)\.h$'
        r'|^wayland-\w+\.h$'), {'gtk', 'pages'},
     'the GTK shell (shell/gtk/) or its page host (shell/pages/)'),
    ('libpng', re.compile(r'^(png|pngconf|pnglibconf)\.h$|^libpng\d*/'), {'linux'},
     'a Linux platform folder (platform/linux/)'),
    ('ICU', re.compile(r'^unicode/'), {'linux'}, 'a Linux platform folder (platform/linux/)'),
]

# Third-party libraries whose headers a library may include only when it links them:
#   (whose headers, pattern, how its targets are named in LINK)
LINKED_HEADERS = [
    ('nlohmann_json', re.compile(r'^nlohmann/'), 'nlohmann_json::'),
    ('Boost', re.compile(r'^boost/'), 'Boost::'),
    ('spdlog', re.compile(r'^spdlog/'), 'spdlog::'),
]

# Functions of the C library that only POSIX or only Windows has; called (plain or as
# ::name) anywhere else, they break the other build.
POSIX_CALLS = {
    'gmtime_r', 'localtime_r', 'asctime_r', 'ctime_r', 'timegm', 'strerror_r', 'strtok_r',
    'rand_r', 'readdir_r', 'getpid', 'getppid', 'gettid', 'getuid', 'geteuid', 'getgid',
    'fork', 'execv', 'execvp', 'execve', 'pipe', 'dup', 'dup2', 'fsync', 'fdatasync',
    'fileno', 'fdopen', 'popen', 'pclose', 'isatty', 'sysconf', 'usleep', 'nanosleep',
    'setenv', 'unsetenv', 'realpath', 'readlink', 'mkstemp', 'mkdtemp', 'strcasecmp',
    'strncasecmp', 'strdup', 'strndup', 'posix_memalign', 'alloca', 'kill', 'waitpid',
}
WINDOWS_CALLS = {
    'gmtime_s', 'localtime_s', '_gmtime64_s', '_localtime64_s', '_mkgmtime', 'strerror_s',
    '_wcserror_s', '_getpid', '_fileno', '_isatty', '_setmode', '_get_osfhandle',
    '_open_osfhandle', '_wfopen', '_wopen', '_wgetenv', '_wputenv', '_putenv', '_dupenv_s',
    '_stricmp', '_strnicmp', '_wcsicmp', '_strdup', '_aligned_malloc', '_beginthreadex',
    'fopen_s', 'GetLastError', 'GetCurrentProcessId', 'GetCurrentThreadId', 'FormatMessageW',
    'MultiByteToWideChar', 'WideCharToMultiByte', 'CoInitializeEx', 'OutputDebugStringW',
}
CALL = re.compile(r'(?<![\w.>:])(?:::)?\b([A-Za-z_]\w*)\s*\(')


def folders_of(path, lib):
    """The folders of `path` from its library's own folder down: the library's folder
    name is the first (platform, gtk, …), the folders of the checkout above it are not."""
    path = os.path.normpath(path)
    for top in sorted(lib['scan'], key=len, reverse=True):
        if path.startswith(top + os.sep):
            rel = os.path.relpath(path, os.path.dirname(top))
            return rel.replace('\\', '/').split('/')[:-1]
    return []


def platform_file(path, lib):
    folders = folders_of(path, lib)
    return 'platform' in folders or bool(WINDOWS_FOLDERS.intersection(folders))


def code_lines(lines):
    """The lines with comments, string literals and character literals blanked out, so
    that only code is searched for calls."""
    out = []
    in_comment = False
    raw_end = None  # the closing ")delim\"" of a raw string literal still open
    for line in lines:
        text = []
        i = 0
        while i < len(line):
            if raw_end is not None:
                end = line.find(raw_end, i)
                if end < 0:
                    i = len(line)
                    continue
                i = end + len(raw_end)
                raw_end = None
                text.append('""')
                continue
            if in_comment:
                end = line.find('*/', i)
                if end < 0:
                    i = len(line)
                    continue
                i = end + 2
                in_comment = False
                text.append(' ')
                continue
            c = line[i]
            if line.startswith('//', i):
                break
            if line.startswith('/*', i):
                in_comment = True
                i += 2
                continue
            m = re.match(r'(?:u8|[uUL])?R"([^()\\ ]{0,16})\(', line[i:])
            if m and (i == 0 or not (line[i - 1].isalnum() or line[i - 1] == '_')):
                raw_end = ')' + m.group(1) + '"'
                i += m.end()
                continue
            if c == '"' or (c == "'" and not digit_separator(line, i)):
                j = i + 1
                while j < len(line) and line[j] != c:
                    j += 2 if line[j] == '\\' else 1
                text.append(c + c)
                i = j + 1
                continue
            text.append(c)
            i += 1
        out.append(''.join(text))
    return out


def digit_separator(line, i):
    """Whether the quote at `i` separates digits (1'000) rather than opening u'x', L'x' or
    'x'."""
    j = i
    while j > 0 and (line[j - 1].isalnum() or line[j - 1] == '_'):
        j -= 1
    word = line[j:i]
    return bool(word) and word not in ('u8', 'u', 'U', 'L') and word[0].isdigit()


def read_map(path):
    libs = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            target, root, folder, deps, scan, links = line.split('|')
            libs[target] = {
                'root': os.path.normpath(root),
                'folder': folder.strip('/'),
                'deps': [d for d in deps.split(',') if d],
                'scan': [os.path.normpath(s) for s in scan.split(',') if s],
                'links': [k for k in links.split(',') if k],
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


def library_at(path, libs):
    """The library whose folders hold the file `path`, deepest folder first."""
    best, depth = None, -1
    for t, lib in libs.items():
        for top in lib['scan']:
            if path.startswith(top + os.sep) and len(top) > depth:
                best, depth = t, len(top)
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


def check_system_header(name, where, path, lib, target):
    """The finding for the system or library header <name>, or None."""
    for whose, pattern, prefix in LINKED_HEADERS:
        if pattern.match(name):
            if any(link.startswith(prefix) for link in lib['links']):
                return None
            return (f'{where}: {target} includes <{name}> of {whose}, which it does not link '
                    f'(list {prefix}… in the LINK of its velmora_library())')
    folders = folders_of(path, lib)
    for whose, pattern, allowed, place in WRAPPED_HEADERS:
        if pattern.match(name):
            if allowed.intersection(folders):
                return None
            return f'{where}: <{name}> is {whose}\'s: it belongs in {place}'
    if SYSTEM_HEADERS.match(name) and not platform_file(path, lib):
        return f'{where}: <{name}> is a system interface: it belongs behind the platform seam'
    return None


def check_climb(name, where, here, target, libs):
    """The finding for a quoted include that leaves its library, or None."""
    if os.path.isabs(name):
        return (f'{where}: "{name}" is an absolute path: name a header by its path from the '
                'include root')
    if '..' not in name.replace('\\', '/').split('/'):
        return None
    resolved = os.path.normpath(os.path.join(here, name))
    if library_at(resolved, libs) == target:
        return None
    into = library_at(resolved, libs)
    return (f'{where}: "{name}" climbs out of {target}' +
            (f' into {into}\'s files' if into else '') +
            ': name a header of a library it depends on by its path from the include root')


def check_library(target, lib, libs, common):
    problems = []
    allowed = {target, *lib['deps']}
    for path in files_of(lib, libs):
        if os.path.basename(path) == 'main.cpp':
            continue
        here = os.path.dirname(path)
        in_platform = platform_file(path, lib)
        with open(path, encoding='utf-8') as f:
            lines = f.readlines()
        for number, (line, code) in enumerate(zip(lines, code_lines(lines)), 1):
            where = f'{path}:{number}'
            if CONDITIONAL.match(line) and not in_platform:
                problems.append(f'{where}: conditional compilation belongs in a platform '
                                'folder or main')
            m = INCLUDE.match(line)
            if not m:
                if in_platform or code.lstrip().startswith('#'):
                    continue
                for call in CALL.finditer(code):
                    fn = call.group(1)
                    system = ('POSIX' if fn in POSIX_CALLS else
                              'Windows' if fn in WINDOWS_CALLS else None)
                    if system:
                        problems.append(f'{where}: {fn}() is a {system} call: it belongs '
                                        'behind the platform seam')
                continue
            kind, name = m.groups()
            if kind == '<':
                found = check_system_header(name, where, path, lib, target)
                if found:
                    problems.append(found)
                continue
            found = check_climb(name, where, here, target, libs)
            if found:
                problems.append(found)
                continue
            if os.path.exists(os.path.join(here, name)) and '/' not in name:
                continue  # a neighbour in the same folder
            if '..' in name.split('/'):
                continue  # within its own library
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
    return problems


def check(libs):
    """Every finding over the libraries of the map, one line each."""
    problems = []
    cycle = find_cycle(libs)
    if cycle:
        problems.append('dependency cycle: ' + ' -> '.join(cycle))
    common = [t for t, l in libs.items() if l['folder'] == 'velmora']
    for target, lib in sorted(libs.items()):
        problems += check_library(target, lib, libs, common)
    return problems


def main(argv):
    if len(argv) != 3:
        print('usage: check_layers.py <map> <stamp>\n(the build runs it with the map it '
              'writes, velmora_layers.txt in the build folder)', file=sys.stderr)
        return 2
    map_path, stamp = argv[1], argv[2]
    problems = check(read_map(map_path))
    if problems:
        for p in problems:
            print(p, file=sys.stderr)
        print(f'layer check: {len(problems)} problem(s); the allowed dependencies are the '
              'DEPENDS (and, for third-party headers, the LINK) of each velmora_library() in '
              'the CMakeLists', file=sys.stderr)
        return 1
    with open(stamp, 'w') as f:
        f.write('ok\n')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
