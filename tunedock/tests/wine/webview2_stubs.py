#!/usr/bin/env python3
"""Writes the stand-in loader's stub classes from WebView2.h.

For each interface named on the command line, a class Stub<Name> that derives from it and
answers every method of it and of its bases (IUnknown's excepted) with E_NOTIMPL, after
recording the call; the stand-in derives from these and writes only what a test needs.
Each event X (add_X/remove_X) gets a list of the host's handlers, a member named X of the
stand-in's Handlers<HANDLER> (declared before the stubs are included), which the stand-in
raises where the runtime would; clear_handlers() lets go of every list, as the runtime
does when a view closes. Each stub also lists the IIDs its object answers QueryInterface
for (the interface, its bases and IUnknown), from the header's own IID_ constants.

usage: webview2_stubs.py WebView2.h OUTPUT.hpp INTERFACE...
"""
import re
import sys


def interfaces(header):
    """name -> (base, [(method, params)]) for every C++ interface of the header."""
    out = {}
    block = re.compile(
        r'MIDL_INTERFACE\("[0-9a-fA-F-]+"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:(.*?)\n\s*\};',
        re.S)
    method = re.compile(r'virtual\s*(?:/\*.*?\*/\s*)?HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0\s*;',
                        re.S)
    for m in block.finditer(header):
        name, base, body = m.group(1), m.group(2), m.group(3)
        methods = []
        for mm in method.finditer(body):
            params = re.sub(r'/\*.*?\*/', ' ', mm.group(2), flags=re.S)
            params = ' '.join(params.split())
            if params == 'void':
                params = ''
            methods.append((mm.group(1), params))
        out[name] = (base, methods)
    return out


def chain(all_ifaces, name):
    out = []
    while name in all_ifaces:
        out.append(name)
        name = all_ifaces[name][0]
    return out


def main():
    header_path, output, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(header_path, encoding='utf-8', errors='replace') as f:
        all_ifaces = interfaces(f.read())
    lines = ['// Written by webview2_stubs.py from WebView2.h: do not edit.', '#pragma once', '']
    for name in wanted:
        if name not in all_ifaces:
            sys.exit(f'webview2_stubs.py: no interface {name} in {header_path}')
        ifaces = chain(all_ifaces, name)
        lines.append(f'struct Stub{name} : {name} {{')
        lines.append('  static constexpr const IID* kIids[] = {' +
                     ', '.join(f'&IID_{i}' for i in ifaces) + ', &IID_IUnknown};')
        events = []
        for iface in reversed(ifaces):
            for method, params in all_ifaces[iface][1]:
                if method.startswith('add_'):
                    # The event's handlers, kept until removed.
                    event = method[len('add_'):]
                    handler_type = re.match(r'\s*(\w+)\s*\*', params).group(1)
                    handler, token = re.findall(r'\w+', params)[1::2][-2:]
                    events.append(event)
                    lines.append(f'  Handlers<{handler_type}> {event};')
                    lines.append(f'  HRESULT STDMETHODCALLTYPE {method}({params}) override {{')
                    lines.append(f'    return {event}.add({handler}, {token});')
                elif method.startswith('remove_'):
                    token = re.findall(r'\w+', params)[-1]
                    lines.append(f'  HRESULT STDMETHODCALLTYPE {method}({params}) override {{')
                    lines.append(f'    return {method[len("remove_"):]}.remove({token});')
                else:
                    lines.append(f'  HRESULT STDMETHODCALLTYPE {method}({params}) override {{')
                    lines.append(f'    return not_implemented("{iface}", "{method}");')
                lines.append('  }')
        lines.append('  void clear_handlers() {')
        lines.extend(f'    {event}.clear();' for event in events)
        lines.append('  }')
        lines.append('};')
        lines.append('')
    text = '\n'.join(lines)
    try:
        with open(output, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(output, 'w', encoding='utf-8') as f:
        f.write(text)


if __name__ == '__main__':
    main()
