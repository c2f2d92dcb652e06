#!/usr/bin/env python3
"""Writes the catalogue's accessor source (catalog_gen.h/.cpp) from en.json, and the
source that stores the catalogue files inside the program.

  catalog_gen.py accessors <en.json> <out.h> <out.cpp>
  catalog_gen.py embed <out.cpp> <file.json>...
"""
import json
import os
import sys

# Names a placeholder may carry that C++ reserves; the parameter gets a trailing
# underscore while the argument keeps its catalogue name.
CPP_KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not not_eq
nullptr operator or or_eq private protected public register reinterpret_cast requires return
short signed sizeof static static_assert static_cast struct switch template this thread_local
throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t while
xor xor_eq""".split())


class PatternError(Exception):
    pass


def placeholders(pattern):
    """Returns [(name, is_plural_selector)] in order of first appearance, reading the
    pattern with ICU's apostrophe rules (doubled apostrophes print one; an apostrophe
    before a brace, or before '#' inside a plural case, quotes up to the next one)."""
    found = []
    seen = {}

    def note(name, plural):
        if name not in seen:
            seen[name] = len(found)
            found.append([name, plural])
        elif plural:
            found[seen[name]][1] = True

    def message(i, in_plural, nested):
        while i < len(pattern):
            c = pattern[i]
            if c == "'":
                nxt = pattern[i + 1] if i + 1 < len(pattern) else ''
                if nxt == "'":
                    i += 2
                    continue
                if nxt in '{}' or (in_plural and nxt == '#'):
                    j = i + 1
                    while True:
                        j = pattern.find("'", j)
                        if j < 0:
                            return len(pattern)
                        if j + 1 < len(pattern) and pattern[j + 1] == "'":
                            j += 2
                            continue
                        break
                    i = j + 1
                    continue
                i += 1
            elif c == '{':
                i = argument(i + 1)
            elif c == '}':
                if not nested:
                    raise PatternError('unmatched "}"')
                return i
            else:
                i += 1
        if nested:
            raise PatternError('unterminated plural case')
        return i

    def skip_space(i):
        while i < len(pattern) and pattern[i].isspace():
            i += 1
        return i

    def word(i):
        i = skip_space(i)
        j = i
        while j < len(pattern) and (pattern[j].isalnum() or pattern[j] in '_=-:'):
            j += 1
        return pattern[i:j], skip_space(j)

    def argument(i):
        name, i = word(i)
        if not name:
            raise PatternError('argument without a name')
        if i < len(pattern) and pattern[i] == '}':
            note(name, False)
            return i + 1
        if i >= len(pattern) or pattern[i] != ',':
            raise PatternError('bad argument ' + name)
        kind, i = word(i + 1)
        if kind != 'plural':
            raise PatternError('unsupported argument type ' + kind)
        note(name, True)
        if i >= len(pattern) or pattern[i] != ',':
            raise PatternError('plural without cases')
        i += 1
        while True:
            selector, i = word(i)
            if i < len(pattern) and pattern[i] == '}':
                if selector:
                    raise PatternError('plural case without a message')
                return i + 1
            if not selector or i >= len(pattern) or pattern[i] != '{':
                raise PatternError('bad plural case')
            i = message(i + 1, True, True) + 1

    message(0, False, False)
    return [(n, p) for n, p in found]


def upper_first(key):
    return key[:1].upper() + key[1:]


def cpp_string(s):
    return '"' + s.replace('\\', '\\\\').replace('"', '\\"') + '"'


def accessors(en_path, out_h, out_cpp):
    with open(en_path, encoding='utf-8') as f:
        messages = json.load(f)
    decls, defs, names = [], [], []
    for index, (key, pattern) in enumerate(messages.items()):
        try:
            params = placeholders(pattern)
        except PatternError as e:
            sys.exit('%s: %s: %s' % (en_path, key, e))
        fn = upper_first(key)
        names.append('    ' + cpp_string(key) + ',')
        if not params:
            decls.append('const std::string& %s();' % fn)
            defs.append('const std::string& %s() { return detail::Text(%d); }' % (fn, index))
            continue
        sig, args = [], []
        for name, plural in params:
            var = name + '_' if name in CPP_KEYWORDS else name
            sig.append(('std::int64_t ' if plural else 'std::string_view ') + var)
            args.append('{%s, %s}' % (cpp_string(name), var))
        decls.append('std::string %s(%s);' % (fn, ', '.join(sig)))
        defs.append('std::string %s(%s) {\n  return detail::Format(%d, {%s});\n}'
                    % (fn, ', '.join(sig), index, ', '.join(args)))
    header = ('// Generated from en.json by catalog_gen.py: one accessor per catalogue key.\n'
              '#pragma once\n\n#include <cstdint>\n#include <string>\n#include <string_view>\n\n'
              'namespace fq::locales {\n\n' + '\n'.join(decls) + '\n\n}  // namespace fq::locales\n')
    source = ('// Generated from en.json by catalog_gen.py: the accessors\' bodies and key table.\n'
              '#include "locales/catalog_gen.h"\n\n#include "locales/locales.h"\n\n'
              'namespace fq::locales {\n\nnamespace detail {\n'
              'const std::string_view kAccessorKeys[] = {\n' + '\n'.join(names) + '\n};\n'
              'const std::size_t kAccessorKeyCount = %d;\n}  // namespace detail\n\n' % len(names)
              + '\n'.join(defs) + '\n\n}  // namespace fq::locales\n')
    write_if_changed(out_h, header)
    write_if_changed(out_cpp, source)


def c_bytes(data):
    """A C++ string literal body for arbitrary bytes, in lines of moderate length."""
    out, line = [], []
    width = 0
    for b in data:
        if b == 0x5C:
            piece = '\\\\'
        elif b == 0x22:
            piece = '\\"'
        elif b == 0x0A:
            piece = '\\n'
        elif 0x20 <= b < 0x7F and b != 0x3F:  # '?' stays escaped so no trigraph forms
            piece = chr(b)
        else:
            piece = '\\%03o' % b
        line.append(piece)
        width += len(piece)
        if width >= 100 or b == 0x0A:
            out.append('"' + ''.join(line) + '"')
            line, width = [], 0
    if line:
        out.append('"' + ''.join(line) + '"')
    return '\n'.join(out) if out else '""'


def embed(out_cpp, files):
    entries = []
    for path in sorted(files):
        with open(path, 'rb') as f:
            data = f.read()
        entries.append('    {%s, std::string_view(\n%s,\n%d)},'
                       % (cpp_string(os.path.basename(path)), c_bytes(data), len(data)))
    source = ('// Generated by catalog_gen.py: the catalogue files stored inside the program.\n'
              '#include "locales/catalog.h"\n\n#include <vector>\n\nnamespace fq::locales::detail {\n\n'
              'std::vector<CatalogFile> EmbeddedFiles() {\n  return {\n' + '\n'.join(entries)
              + '\n  };\n}\n\n}  // namespace fq::locales::detail\n')
    write_if_changed(out_cpp, source)


def write_if_changed(path, text):
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, 'w', encoding='utf-8') as f:
        f.write(text)


def main(argv):
    if len(argv) == 5 and argv[1] == 'accessors':
        accessors(argv[2], argv[3], argv[4])
    elif len(argv) >= 3 and argv[1] == 'embed':
        embed(argv[2], argv[3:])
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main(sys.argv)
