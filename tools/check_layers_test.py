#!/usr/bin/env python3
"""The layer check against a small tree laid out as the real one: which includes, calls
and conditionals it refuses, and where it lets them be.

usage: check_layers_test.py   (or python3 -m unittest from tools/)
"""
import io
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stderr

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

# target, include root, folder, dependencies, folders holding its files, other libraries
LIBRARIES = [
    ('velmora_common', 'common/include', 'velmora', '', 'common/include/velmora,common/src',
     'nlohmann_json::nlohmann_json,spdlog::spdlog,Threads::Threads'),
    ('tunedock_platform', 'tunedock/src', 'platform', 'velmora_common', '', 'Threads::Threads'),
    ('tunedock_settings', 'tunedock/src', 'settings', 'velmora_common', '', ''),
    ('tunedock_engine', 'tunedock/src', 'engine',
     'velmora_common,tunedock_platform,tunedock_settings', '', 'nlohmann_json::nlohmann_json'),
    ('tunedock_shell', 'tunedock/src', 'shell', 'velmora_common', '', ''),
    ('tunedock_shell_gtk', 'tunedock/src', 'shell/gtk', 'velmora_common,tunedock_shell', '', ''),
    ('tunedock_pages', 'tunedock/src', 'shell/pages',
     'velmora_common,tunedock_shell,tunedock_shell_gtk', '', ''),
    ('tabferry_platform', 'tabferry/src', 'platform', 'velmora_common', '', 'Boost::headers'),
    ('tabferry_lib', 'tabferry/src', '', 'velmora_common,tabferry_platform', 'tabferry/src',
     'Boost::headers,nlohmann_json::nlohmann_json'),
]
HEADERS = [
    'common/include/velmora/text.hpp',
    'common/src/json_scan.hpp',
    'tunedock/src/platform/keyboard.hpp',
    'tunedock/src/settings/settings.hpp',
    'tunedock/src/shell/shell.hpp',
    'tabferry/src/framing.hpp',
]

ENGINE = 'tunedock/src/engine/rules.cpp'
COMMON = 'common/src/log_sinks.cpp'
COMMON_HEADER = 'common/include/velmora/log.hpp'
GTK = 'tunedock/src/shell/gtk/gtk_tray.cpp'
PAGES = 'tunedock/src/shell/pages/gtk_window.cpp'
WIN32_SHELL = 'tunedock/src/shell/win32/tray.cpp'
HEADLESS = 'tunedock/src/shell/headless/headless_shell.cpp'
WINDOWS = 'tunedock/src/platform/windows/desktop.cpp'
LINUX = 'tunedock/src/platform/linux/png_encoder.cpp'
SIM = 'tunedock/src/platform/sim/sim_icons.cpp'
COMMON_LINUX = 'common/src/platform/linux/case_mapping.cpp'
COMMON_POSIX = 'common/src/platform/posix/utc_time.cpp'
COMMON_WINDOWS = 'common/src/platform/windows/utc_time.cpp'
COMMON_WINDOWS_HEADER = 'common/include/velmora/windows/handle.hpp'
TABFERRY = 'tabferry/src/focus.cpp'
TABFERRY_WINDOWS = 'tabferry/src/platform/windows/process_table.cpp'

# (file, its line, what the finding says; None where the line is fine)
CASES = [
    # Desktop toolkits: only in the GTK shell.
    (ENGINE, '#include <gtk/gtk.h>', "<gtk/gtk.h> is GTK's: it belongs in the GTK shell"),
    (ENGINE, '#include <glib.h>', "<glib.h> is GTK's"),
    (ENGINE, '#include <gio/gio.h>', "<gio/gio.h> is GTK's"),
    (HEADLESS, '#include <webkit2/webkit2.h>', "<webkit2/webkit2.h> is WebKitGTK's"),
    (TABFERRY, '#include <X11/Xlib.h>', "<X11/Xlib.h> is GTK's"),
    (COMMON, '#include <libsoup/soup.h>', "<libsoup/soup.h> is WebKitGTK's"),
    (LINUX, '#include <gdk/gdkx.h>', "<gdk/gdkx.h> is GTK's"),
    (WIN32_SHELL, '#include <gtk/gtk.h>', "<gtk/gtk.h> is GTK's"),
    (GTK, '#include <gtk/gtk.h>', None),
    (GTK, '#include <gdk/gdkx.h>', None),
    (GTK, '#include <glib.h>', None),
    # The web engine: only in the page host, so that the program never loads it.
    (GTK, '#include <webkit2/webkit2.h>',
     "<webkit2/webkit2.h> is WebKitGTK's: it belongs in the page host"),
    (GTK, '#include <jsc/jsc.h>', "<jsc/jsc.h> is WebKitGTK's"),
    (PAGES, '#include <webkit2/webkit2.h>', None),
    (PAGES, '#include <libsoup/soup.h>', None),
    (PAGES, '#include <gtk/gtk.h>', None),
    # libpng and ICU: only in Linux platform folders.
    (ENGINE, '#include <png.h>', "<png.h> is libpng's: it belongs in a Linux platform folder"),
    (SIM, '#include <png.h>', "<png.h> is libpng's"),
    (WINDOWS, '#include <png.h>', "<png.h> is libpng's"),
    (LINUX, '#include <png.h>', None),
    (COMMON, '#include <unicode/unistr.h>', "<unicode/unistr.h> is ICU's"),
    (COMMON_POSIX, '#include <unicode/locid.h>', "<unicode/locid.h> is ICU's"),
    (COMMON_LINUX, '#include <unicode/unistr.h>', None),
    # The Windows SDK: only in Windows platform folders, the shell's win32 among them.
    (ENGINE, '#include <windows.h>',
     "<windows.h> is Windows's: it belongs in a Windows platform folder"),
    (ENGINE, '#include <Windows.h>', "<Windows.h> is Windows's"),
    (COMMON_HEADER, '#include <wrl/client.h>', "<wrl/client.h> is Windows's"),
    (HEADLESS, '#include <shellapi.h>', "<shellapi.h> is Windows's"),
    (TABFERRY, '#include <io.h>', "<io.h> is Windows's"),
    (LINUX, '#include <windows.h>', "<windows.h> is Windows's"),
    (COMMON_POSIX, '#include <winsock2.h>', "<winsock2.h> is Windows's"),
    (GTK, '#include <shobjidl.h>', "<shobjidl.h> is Windows's"),
    (WINDOWS, '#include <windows.h>', None),
    (WINDOWS, '#include <wrl/client.h>', None),
    (WINDOWS, '#include <windows.media.control.h>', None),
    (WIN32_SHELL, '#include <windows.h>', None),
    (WIN32_SHELL, '#include <shellapi.h>', None),
    (COMMON_WINDOWS, '#include <windows.h>', None),
    (COMMON_WINDOWS_HEADER, '#include <windows.h>', None),
    (COMMON_WINDOWS_HEADER, '#include <winstring.h>', None),
    (TABFERRY_WINDOWS, '#include <tlhelp32.h>', None),
    # POSIX: behind the platform seam.
    (ENGINE, '#include <unistd.h>',
     '<unistd.h> is a system interface: it belongs behind the platform seam'),
    (TABFERRY, '#include <sys/socket.h>', '<sys/socket.h> is a system interface'),
    (COMMON_POSIX, '#include <unistd.h>', None),
    (SIM, '#include <sys/inotify.h>', None),
    # Third-party libraries: only in a library that links them, whatever it depends on.
    (ENGINE, '#include <nlohmann/json.hpp>', None),
    (COMMON, '#include <nlohmann/json.hpp>', None),
    (COMMON_HEADER, '#include <spdlog/spdlog.h>', None),
    (TABFERRY, '#include <boost/asio.hpp>', None),
    (TABFERRY_WINDOWS, '#include <boost/asio/io_context.hpp>', None),
    (GTK, '#include <nlohmann/json.hpp>',
     'tunedock_shell_gtk includes <nlohmann/json.hpp> of nlohmann_json, which it does not link'),
    (TABFERRY_WINDOWS, '#include <nlohmann/json_fwd.hpp>',
     'tabferry_platform includes <nlohmann/json_fwd.hpp> of nlohmann_json'),
    (ENGINE, '#include <boost/asio.hpp>', 'tunedock_engine includes <boost/asio.hpp> of Boost'),
    (WINDOWS, '#include <spdlog/spdlog.h>', 'tunedock_platform includes <spdlog/spdlog.h> of spdlog'),
    (TABFERRY, '#include <spdlog/fmt/fmt.h>', 'tabferry_lib includes <spdlog/fmt/fmt.h> of spdlog'),
    # The standard library: anywhere.
    (ENGINE, '#include <string>', None),
    (ENGINE, '#include <ctime>', None),
    # Includes that climb out of their library, into a dependency or not.
    (TABFERRY, '#include "../../common/src/json_scan.hpp"',
     '"../../common/src/json_scan.hpp" climbs out of tabferry_lib into velmora_common'),
    (ENGINE, '#include "../settings/settings.hpp"',
     '"../settings/settings.hpp" climbs out of tunedock_engine into tunedock_settings'),
    (GTK, '#include "../shell.hpp"', '"../shell.hpp" climbs out of tunedock_shell_gtk into'),
    (TABFERRY_WINDOWS, '#include "../../framing.hpp"',
     '"../../framing.hpp" climbs out of tabferry_platform into tabferry_lib'),
    (TABFERRY, '#include "../../../outside.hpp"',
     '"../../../outside.hpp" climbs out of tabferry_lib: name a header'),
    (ENGINE, '#include "/usr/include/gtk-3.0/gtk/gtk.h"', 'is an absolute path'),
    (WINDOWS, '#include "../keyboard.hpp"', None),
    (HEADLESS, '#include "../shell.hpp"', None),
    (ENGINE, '#include "settings/settings.hpp"', None),
    (TABFERRY, '#include "framing.hpp"', None),
    (TABFERRY, '#include "velmora/text.hpp"', None),
    (ENGINE, '#include "shell/shell.hpp"',
     'tunedock_engine includes "shell/shell.hpp" of tunedock_shell, which it does not depend on'),
    # Calls only one system has: in platform folders only.
    (COMMON, '  gmtime_r(&secs, &tm);',
     'gmtime_r() is a POSIX call: it belongs behind the platform seam'),
    (COMMON, '  localtime_r(&secs, &tm);', 'localtime_r() is a POSIX call'),
    (ENGINE, '  auto pid = ::getpid();', 'getpid() is a POSIX call'),
    (TABFERRY, '  const char* e = strerror_r(errno, buf, sizeof buf);',
     'strerror_r() is a POSIX call'),
    (ENGINE, '  if (isatty (1)) return;', 'isatty() is a POSIX call'),
    (COMMON_HEADER, '  gmtime_s(&tm, &secs);', 'gmtime_s() is a Windows call'),
    (ENGINE, '  auto e = GetLastError();', 'GetLastError() is a Windows call'),
    (ENGINE, '  auto fd = _fileno(stdout);', '_fileno() is a Windows call'),
    # ... found past literals that hold quotes, brackets and digit separators
    (ENGINE, "  auto n = 1'000; fork(); auto m = 0x7F'FF;", 'fork() is a POSIX call'),
    (ENGINE, "  char c = '\"'; getpid();", 'getpid() is a POSIX call'),
    (ENGINE, "  auto s = u8\"a\\\"(\"; fork();", 'fork() is a POSIX call'),
    (COMMON_POSIX, '  gmtime_r(&secs, &tm);', None),
    (COMMON_WINDOWS, '  gmtime_s(&tm, &secs);', None),
    (WIN32_SHELL, '  auto e = GetLastError();', None),
    (ENGINE, '  // gmtime_r() is POSIX only', None),
    (ENGINE, '  /* fork() */ int x = 0;', None),
    (ENGINE, '  log("getpid() failed");', None),
    (ENGINE, '  auto s = R"(fork() and getpid())";', None),
    (ENGINE, '  auto t = clock.gmtime_r(secs);', None),
    (ENGINE, '  auto p = session->getpid();', None),
    (ENGINE, '  auto p = platform::getpid();', None),
    (ENGINE, '  auto p = my_getpid();', None),
    (ENGINE, '  int forks = 0; pipeline(forks);', None),
    # Conditional compilation: platform folders and main.
    (ENGINE, '#ifdef _WIN32', 'conditional compilation belongs in a platform folder or main'),
    (COMMON_HEADER, '#if defined(__linux__)', 'conditional compilation belongs'),
    (WIN32_SHELL, '#ifndef WM_DPICHANGED', None),
    (COMMON_WINDOWS, '#ifdef _MSC_VER', None),
    ('tunedock/src/main.cpp', '#ifdef _WIN32', None),
]


def write(path, text=''):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


class LayerCheckTest(unittest.TestCase):
    def tree(self, file=None, line=''):
        """A checkout with the libraries above, `line` in `file`; the map's path. The
        checkout lies in folders named platform and windows, which must not count."""
        top = tempfile.TemporaryDirectory()
        self.addCleanup(top.cleanup)
        root = os.path.join(top.name, 'platform', 'windows', 'checkout')
        for header in HEADERS:
            write(os.path.join(root, header), '#pragma once\n')
        if file:
            write(os.path.join(root, file), '#pragma once\n' + line + '\n')
        rows = []
        for target, inc, folder, deps, scan, links in LIBRARIES:
            scan = scan or f'{inc}/{folder}'
            scan = ','.join(os.path.join(root, s) for s in scan.split(','))
            rows.append(f'{target}|{os.path.join(root, inc)}|{folder}|{deps}|{scan}|{links}')
        map_path = os.path.join(top.name, 'layers.txt')
        write(map_path, '\n'.join(rows) + '\n')
        return map_path

    def test_refuses_what_crosses_the_layers_and_nothing_else(self):
        for file, line, finding in CASES:
            with self.subTest(file=file, line=line):
                problems = check_layers.check(check_layers.read_map(self.tree(file, line)))
                if finding is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertEqual(len(problems), 1, problems)
                    self.assertIn(finding, problems[0])
                    self.assertIn(file + ':2: ', problems[0])

    def test_the_build_step_fails_without_its_stamp_and_passes_with_it(self):
        for line, passes in [('#include <gtk/gtk.h>', False), ('#include <string>', True)]:
            with self.subTest(line=line):
                map_path = self.tree(ENGINE, line)
                stamp = map_path + '.ok'
                err = io.StringIO()
                with redirect_stderr(err):
                    code = check_layers.main(['check_layers.py', map_path, stamp])
                self.assertEqual(code, 0 if passes else 1, err.getvalue())
                self.assertEqual(os.path.exists(stamp), passes)
                if not passes:
                    self.assertIn('layer check: 1 problem(s)', err.getvalue())

    def test_without_its_arguments_it_prints_its_usage(self):
        err = io.StringIO()
        with redirect_stderr(err):
            code = check_layers.main(['check_layers.py'])
        self.assertEqual(code, 2)
        self.assertIn('usage: check_layers.py <map> <stamp>', err.getvalue())


if __name__ == '__main__':
    unittest.main()
