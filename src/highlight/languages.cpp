// The language table: display names, file-name patterns and the word lists
// and rules of each language's tokeniser.
#include <fnmatch.h>

#include <algorithm>

#include "highlight/lexer.h"

namespace fq::highlight {

namespace {

// Splits at spaces only and treats a run of them as one separator. For "a  b" the first word ends
// at 1, the skip moves i to 3, and "b" runs to the end at 4. An empty list gives an empty set.
WordSet words(std::string_view list) {
  WordSet out;
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && list[i] == ' ') ++i;
    // After trailing spaces i equals the list size, the search finds nothing and j equals i, so no
    // empty word is stored.
    size_t j = list.find(' ', i);
    if (j == std::string_view::npos) j = list.size();
    if (j > i) out.emplace(list.substr(i, j - i));
    i = j;
  }
  return out;
}

// Starting point for languages with slash comments. Callers overwrite single fields afterwards,
// and what neither sets keeps the default of LanguageDef, so a change here reaches each entry that
// does not override it.
LanguageDef cLike(std::string name, std::vector<std::string> patterns) {
  LanguageDef d;
  d.Name = std::move(name);
  d.Patterns = std::move(patterns);
  d.LineComments = {"//"};
  d.BlockComments = {{"/*", "*/"}};
  d.Quotes = "\"'";
  return d;
}

// Counterpart of cLike for "#" comments. It sets no block comment, so a language that has one must
// add it.
LanguageDef hashComments(std::string name, std::vector<std::string> patterns) {
  LanguageDef d;
  d.Name = std::move(name);
  d.Patterns = std::move(patterns);
  d.LineComments = {"#"};
  d.Quotes = "\"'";
  return d;
}

// Ends without a space, so the C++ list appended to it starts with one; otherwise "const" and
// "alignas" would fuse into a single word. The same holds for kCTypes.
constexpr std::string_view kCKeywords =
    "auto break case continue default do else enum extern for goto if inline register restrict return sizeof "
    "static struct switch typedef union volatile while _Alignas _Alignof _Atomic _Generic _Noreturn "
    "_Static_assert _Thread_local const";
constexpr std::string_view kCTypes =
    "char double float int long short signed unsigned void bool size_t ssize_t int8_t int16_t int32_t int64_t "
    "uint8_t uint16_t uint32_t uint64_t intptr_t uintptr_t ptrdiff_t _Bool _Complex wchar_t";

// The order of the entries is part of the behaviour: matchLexer takes the first pattern that fits,
// and Languages lists them in this order. Each entry is copied into the table when pushed, so
// later changes to the local variable do not reach it.
std::vector<LanguageDef> build() {
  std::vector<LanguageDef> t;

  // "*.h" belongs to this entry alone, so a C++ header with that ending is shown as C.
  auto c = cLike("C", {"*.c", "*.h"});
  c.Keywords = words(kCKeywords);
  c.Types = words(kCTypes);
  c.Constants = words("NULL true false");
  c.Preprocessor = true;
  c.ClassIntro = words("struct union enum");
  t.push_back(c);

  auto cpp = cLike("C++", {"*.cpp", "*.cc", "*.cxx", "*.hpp", "*.hh", "*.hxx", "*.ipp", "*.inl", "*.c++", "*.h++"});
  cpp.Keywords = words(std::string(kCKeywords) +
                       " alignas alignof and asm catch class co_await co_return co_yield concept consteval "
                       "constexpr constinit const_cast decltype delete dynamic_cast explicit export final friend "
                       "mutable namespace new noexcept not operator or override private protected public "
                       "reinterpret_cast requires static_assert static_cast template this throw try typeid "
                       "typename using virtual xor");
  cpp.Types = words(std::string(kCTypes) + " char8_t char16_t char32_t");
  cpp.Constants = words("nullptr true false NULL");
  cpp.Preprocessor = true;
  cpp.ClassIntro = words("class struct union enum namespace concept");
  t.push_back(cpp);

  auto cs = cLike("C#", {"*.cs"});
  cs.Keywords = words(
      "abstract as base break case catch checked class const continue default delegate do else enum event "
      "explicit extern finally fixed for foreach goto if implicit in interface internal is lock namespace new "
      "operator out override params private protected public readonly record ref return sealed sizeof "
      "stackalloc static struct switch this throw try typeof unchecked unsafe using virtual volatile while "
      "async await var yield get set init where");
  cs.Types = words("bool byte char decimal double float int long object sbyte short string uint ulong ushort void");
  cs.Constants = words("true false null");
  cs.Preprocessor = true;
  cs.ClassIntro = words("class struct interface enum record namespace");
  t.push_back(cs);

  auto go = cLike("Go", {"*.go"});
  go.Keywords = words(
      "break case chan const continue default defer else fallthrough for func go goto if import interface map "
      "package range return select struct switch type var");
  go.Types = words(
      "bool byte complex64 complex128 error float32 float64 int int8 int16 int32 int64 rune string uint uint8 "
      "uint16 uint32 uint64 uintptr any");
  go.Constants = words("true false nil iota");
  go.Builtins = words("append cap close complex copy delete imag len make new panic print println real recover "
                      "min max clear");
  // A raw string may run over line feeds, so the backtick goes here and not into Quotes. The test
  // expects the second line of such a string to be coloured as a string too.
  go.MultilineQuotes = "`";
  // In "type T struct" the name follows type, and struct comes after it, so type is the one word
  // that introduces a name.
  go.ClassIntro = words("type");
  go.FunctionIntro = words("func");
  t.push_back(go);

  auto rust = cLike("Rust", {"*.rs"});
  rust.Keywords = words(
      "as async await break const continue crate dyn else enum extern fn for if impl in let loop match mod move "
      "mut pub ref return self Self static struct super trait type union unsafe use where while");
  rust.Types = words("bool char f32 f64 i8 i16 i32 i64 i128 isize str u8 u16 u32 u64 u128 usize String Vec "
                     "Option Result Box");
  rust.Constants = words("true false None Some Ok Err");
  // A lifetime such as 'a has a single quote without a partner, so the apostrophe from cLike has
  // to go or it would open a string.
  rust.Quotes = "\"";
  rust.ClassIntro = words("struct enum trait type union impl");
  rust.FunctionIntro = words("fn");
  t.push_back(rust);

  auto java = cLike("Java", {"*.java"});
  java.Keywords = words(
      "abstract assert break case catch class continue default do else enum extends final finally for if "
      "implements import instanceof interface native new package private protected public return static "
      "strictfp super switch synchronized this throw throws transient try volatile while var record yield "
      "sealed permits");
  java.Types = words("boolean byte char double float int long short void");
  java.Constants = words("true false null");
  // The words extends and implements are followed by type names just as class is, as in "class A
  // extends B".
  java.ClassIntro = words("class interface enum record extends implements");
  t.push_back(java);

  auto kotlin = cLike("Kotlin", {"*.kt", "*.kts"});
  kotlin.Keywords = words(
      "abstract as break by catch class companion const continue crossinline data do else enum external final "
      "finally for fun if import in infix init inline inner interface internal is lateinit noinline object "
      "open operator out override package private protected public reified return sealed super suspend "
      "tailrec this throw try typealias val var vararg when where while");
  kotlin.Types = words("Any Boolean Byte Char Double Float Int Long Nothing Short String Unit");
  kotlin.Constants = words("true false null");
  // Comes in addition to the plain quotes from cLike. A triple quote also starts with a plain one,
  // so the two forms overlap at the same position.
  kotlin.TripleQuotes = {"\"\"\""};
  kotlin.ClassIntro = words("class interface object typealias");
  kotlin.FunctionIntro = words("fun");
  t.push_back(kotlin);

  auto swift = cLike("Swift", {"*.swift"});
  swift.Keywords = words(
      "associatedtype break case catch class continue default defer deinit do else enum extension fallthrough "
      "fileprivate for func guard if import in init inout internal is let open operator private protocol "
      "public repeat rethrows return self Self static struct subscript super switch throw throws try typealias "
      "var where while async await some any");
  swift.Types = words("Bool Character Double Float Int Int8 Int16 Int32 Int64 String UInt UInt8 UInt16 UInt32 "
                      "UInt64 Void Array Dictionary Set Optional");
  swift.Constants = words("true false nil");
  swift.TripleQuotes = {"\"\"\""};
  // Swift writes both strings and characters with double quotes, so the apostrophe is dropped.
  swift.Quotes = "\"";
  swift.ClassIntro = words("class struct enum protocol extension");
  swift.FunctionIntro = words("func");
  t.push_back(swift);

  // Shared by the JavaScript and TypeScript entries. The TypeScript additions begin with a space
  // for the same reason as the C++ ones.
  constexpr std::string_view kJSKeywords =
      "async await break case catch class const continue debugger default delete do else export extends "
      "finally for from function if import in instanceof let new of return static super switch this throw try "
      "typeof var void while with yield get set";
  auto js = cLike("JavaScript", {"*.js", "*.mjs", "*.cjs", "*.jsx"});
  js.Keywords = words(kJSKeywords);
  js.Constants = words("true false null undefined NaN Infinity");
  js.Builtins = words("Array Boolean Date Error JSON Map Math Number Object Promise Proxy Reflect RegExp Set "
                      "String Symbol WeakMap WeakSet console document window globalThis");
  js.MultilineQuotes = "`";
  js.ClassIntro = words("class extends");
  js.FunctionIntro = words("function");
  t.push_back(js);

  // Copies the finished JavaScript entry, so constants, builtins, backtick templates and the
  // function word carry over. This has to stay below the last change to js; a field set on js
  // later would be absent here.
  auto ts = js;
  ts.Name = "TypeScript";
  ts.Patterns = {"*.ts", "*.tsx", "*.mts", "*.cts"};
  ts.Keywords = words(std::string(kJSKeywords) +
                      " abstract as declare enum implements interface keyof namespace private protected public "
                      "readonly type satisfies infer is asserts");
  ts.Types = words("any boolean never number object string symbol unknown bigint");
  ts.ClassIntro = words("class extends interface type enum namespace implements");
  t.push_back(ts);

  // Patterns without a wildcard must equal the whole file name, which is why "BUILD" does not
  // cover "BUILD.bazel" and both are listed.
  auto py = hashComments("Python", {"*.py", "*.pyw", "*.pyi", "SConstruct", "SConscript", "*.bzl", "BUILD",
                                    "BUILD.bazel", "WORKSPACE"});
  py.Keywords = words(
      "and as assert async await break class continue def del elif else except finally for from global if "
      "import in is lambda nonlocal not or pass raise return try while with yield match case");
  py.Constants = words("True False None");
  py.Builtins = words(
      "abs all any bin bool bytearray bytes callable chr classmethod compile complex dict dir divmod enumerate "
      "eval exec filter float format frozenset getattr globals hasattr hash help hex id input int isinstance "
      "issubclass iter len list locals map max min next object oct open ord pow print property range repr "
      "reversed round set setattr slice sorted staticmethod str sum super tuple type vars zip self cls");
  // Both forms are needed, since a docstring may use either quote. The test opens one with three
  // apostrophes and expects the following line to be a string as well.
  py.TripleQuotes = {"\"\"\"", "'''"};
  py.ClassIntro = words("class");
  py.FunctionIntro = words("def");
  t.push_back(py);

  auto rb = hashComments("Ruby", {"*.rb", "*.rake", "*.gemspec", "Rakefile", "Gemfile"});
  rb.Keywords = words(
      "BEGIN END alias and begin break case class def defined? do else elsif end ensure for if in module next "
      "not or redo rescue retry return self super then undef unless until when while yield require "
      "require_relative attr_accessor attr_reader attr_writer private protected public");
  rb.Constants = words("true false nil");
  rb.BlockComments = {{"=begin", "=end"}};
  rb.MultilineQuotes = "`";
  rb.ClassIntro = words("class module");
  rb.FunctionIntro = words("def");
  t.push_back(rb);

  auto php = cLike("PHP", {"*.php", "*.phtml"});
  // Replaces the list from cLike instead of adding to it, so "//" has to be repeated beside "#".
  php.LineComments = {"//", "#"};
  php.Keywords = words(
      "abstract and array as break callable case catch class clone const continue declare default do echo else "
      "elseif empty enddeclare endfor endforeach endif endswitch endwhile enum extends final finally fn for "
      "foreach function global goto if implements include include_once instanceof insteadof interface isset "
      "list match namespace new or print private protected public readonly require require_once return static "
      "switch throw trait try unset use var while xor yield");
  php.Constants = words("true false null TRUE FALSE NULL");
  php.Sigils = true;
  php.ClassIntro = words("class interface trait enum extends implements");
  php.FunctionIntro = words("function");
  t.push_back(php);

  auto lua = hashComments("Lua", {"*.lua"});
  lua.LineComments = {"--"};
  // The opener begins with the line marker "--", so the longer form has to win at that position,
  // or the comment would end with its first line.
  lua.BlockComments = {{"--[[", "]]"}};
  lua.Keywords = words("and break do else elseif end for function goto if in local not or repeat return then "
                       "until while");
  lua.Constants = words("true false nil");
  lua.Builtins = words("assert error ipairs next pairs pcall print require select setmetatable getmetatable "
                       "tonumber tostring type unpack xpcall string table math io os coroutine");
  lua.FunctionIntro = words("function");
  t.push_back(lua);

  // The dot files are matched by their full names, as they have no extension for a wildcard to
  // catch.
  auto sh = hashComments("Bash", {"*.sh", "*.bash", "*.zsh", "*.ksh", ".bashrc", ".bash_profile", ".zshrc",
                                  ".profile", "PKGBUILD"});
  sh.Keywords = words("if then else elif fi case esac for select while until do done in function time coproc "
                      "return export local declare readonly typeset");
  sh.Builtins = words("alias bg bind break builtin caller cd command compgen complete continue dirs disown echo "
                      "enable eval exec exit fc fg getopts hash help history jobs kill let logout mapfile popd "
                      "printf pushd pwd read set shift shopt source suspend test times trap type ulimit umask "
                      "unalias unset wait");
  // Shell strings may contain line feeds, so all three quotes are listed here, and Quotes is
  // emptied to keep a character from being in both sets.
  sh.MultilineQuotes = "\"'`";
  sh.Quotes = "";
  // The test expects $HOME outside quotes to come out as ordinary text of kind 0, together with
  // the blank before it.
  sh.Sigils = true;
  // Shell commands are called without parentheses, so a name before "(" is no sign of a call.
  sh.CallIsFunction = false;
  // This concerns dashes within a name: in the test the dash of "-n" is still an operator,
  // separate from the n.
  sh.DashInNames = true;
  t.push_back(sh);

  auto sql = cLike("SQL", {"*.sql"});
  sql.LineComments = {"--"};
  // Lets "SELECT" in a query match "select" in the list. The loop at the end of build rewrites
  // Keywords alone, so words in Types and Constants keep the case they are written in.
  sql.CaseInsensitive = true;
  sql.CallIsFunction = true;
  sql.Keywords = words(
      "add all alter and any as asc begin between by case check column commit constraint create cross database "
      "default delete desc distinct drop else end exists foreign from full group having if in index inner "
      "insert into is join key left like limit not null offset on or order outer primary references right "
      "rollback select set table then transaction union unique update values view when where with returning");
  sql.Types = words("bigint binary bit blob boolean char date datetime decimal double float int integer "
                    "numeric real smallint text time timestamp varchar");
  sql.Constants = words("true false");
  t.push_back(sql);

  LanguageDef html;
  html.Name = "HTML";
  html.Patterns = {"*.html", "*.htm", "*.xhtml", "*.vue", "*.svelte"};
  // Selects the markup family. No word lists, quotes or comment markers are set for this entry,
  // and the XML entry inherits the choice by copying.
  html.Kind = Family::Markup;
  t.push_back(html);
  LanguageDef xml = html;
  xml.Name = "XML";
  xml.Patterns = {"*.xml", "*.xsd", "*.xsl", "*.xslt", "*.svg", "*.plist", "*.csproj", "*.vcxproj", "*.props",
                  "*.targets", "*.resx", "*.xaml", "pom.xml"};
  t.push_back(xml);

  auto css = cLike("CSS", {"*.css", "*.scss", "*.less"});
  // Plain CSS has no "//" comment, and the two slashes can occur inside an unquoted url() value.
  // The block comment from cLike stays.
  css.LineComments = {};
  // Property names such as "background-color" are one name and not a subtraction.
  css.DashInNames = true;
  css.KeysAsTags = true;
  css.CallIsFunction = true;
  css.Constants = words("important inherit initial unset none auto");
  t.push_back(css);

  LanguageDef json;
  json.Name = "JSON";
  json.Patterns = {"*.json", "*.jsonc", "*.json5", "*.geojson", ".babelrc", ".eslintrc", "*.webmanifest"};
  json.Quotes = "\"";
  // Strict JSON has no comments, but "*.jsonc" and "*.json5" share this entry and do.
  json.LineComments = {"//"};
  json.BlockComments = {{"/*", "*/"}};
  // Sets keys apart from string values although both are quoted: in the test "name" before a colon
  // has kind 6, while its value "fq" has kind 2.
  json.KeysAsTags = true;
  json.CallIsFunction = false;
  json.Constants = words("true false null");
  t.push_back(json);

  auto yaml = hashComments("YAML", {"*.yaml", "*.yml", ".clang-format", ".clang-tidy"});
  yaml.KeysAsTags = true;
  yaml.DashInNames = true;
  yaml.CallIsFunction = false;
  // Matching is case-sensitive for this entry, so the capitalised spellings are listed on their
  // own. The tilde is YAML's short form of null.
  yaml.Constants = words("true false null yes no on off True False Null Yes No ~");
  t.push_back(yaml);

  // The lock files and Pipfile are TOML despite their names, so they are listed in full.
  auto toml = hashComments("TOML", {"*.toml", "Cargo.lock", "Pipfile", "poetry.lock"});
  toml.TripleQuotes = {"\"\"\"", "'''"};
  // Keys here end at an equals sign and not at a colon, hence a different switch from the one YAML
  // uses. The INI test expects "editor" before "=" to have kind 6.
  toml.KeysBeforeEquals = true;
  toml.Sections = true;
  toml.DashInNames = true;
  toml.CallIsFunction = false;
  toml.Constants = words("true false inf nan");
  t.push_back(toml);

  auto ini = hashComments("INI", {"*.ini", "*.cfg", "*.conf", "*.properties", ".gitconfig", ".gitmodules",
                                  ".editorconfig", "*.desktop", "*.service"});
  // INI dialects use either marker, so ";" joins the "#" that hashComments had set.
  ini.LineComments = {"#", ";"};
  ini.KeysBeforeEquals = true;
  ini.Sections = true;
  ini.DashInNames = true;
  ini.CallIsFunction = false;
  t.push_back(ini);

  // Built from the defaults with no words and no comment markers, so "#" at the start of a heading
  // is not taken for a comment. Code between backticks may span lines.
  LanguageDef md;
  md.Name = "Markdown";
  md.Patterns = {"*.md", "*.markdown", "*.mdown", "*.mkd"};
  md.MultilineQuotes = "`";
  md.CallIsFunction = false;
  t.push_back(md);

  auto make = hashComments("Makefile", {"Makefile", "makefile", "GNUmakefile", "*.mk", "*.mak"});
  make.Keywords = words("ifeq ifneq ifdef ifndef else endif include override export unexport define endef");
  make.Sigils = true;
  make.CallIsFunction = false;
  make.DashInNames = true;
  t.push_back(make);

  // "CMakeLists.txt" also fits the "*.txt" of the plain-text entry, so this entry has to come
  // before that one.
  auto cmake = hashComments("CMake", {"CMakeLists.txt", "*.cmake"});
  // CMake does not quote with apostrophes, so one inside a message must not open a string.
  cmake.Quotes = "\"";
  cmake.CaseInsensitive = true;
  cmake.Keywords = words("if elseif else endif foreach endforeach while endwhile function endfunction macro "
                         "endmacro return break continue");
  cmake.Sigils = true;
  t.push_back(cmake);

  // "Dockerfile.*" catches variants such as "Dockerfile.dev". A name that fits an earlier entry
  // goes there instead: "Dockerfile.md" is Markdown.
  auto docker = hashComments("Docker", {"Dockerfile", "*.dockerfile", "Containerfile", "Dockerfile.*"});
  docker.CaseInsensitive = true;
  docker.Keywords = words("from run cmd label maintainer expose env add copy entrypoint volume user workdir arg "
                          "onbuild stopsignal healthcheck shell as");
  docker.Sigils = true;
  docker.CallIsFunction = false;
  t.push_back(docker);

  // Exists to be matched and then refused: matchLexer returns null for it and Languages skips it.
  // It stays last so that more specific names win over "*.txt".
  LanguageDef plain;
  plain.Name = "plaintext";
  plain.Patterns = {"*.txt", "*.text", "*.log", "LICENSE", "COPYING", "AUTHORS"};
  plain.PlainText = true;
  t.push_back(plain);

  // Case-insensitive keyword tables are stored lower-cased.
  for (auto& d : t) {
    // Runs once the table is complete, so a new case-insensitive language needs no lower-casing of
    // its own.
    if (!d.CaseInsensitive) continue;
    WordSet lower;
    for (const auto& w : d.Keywords) {
      std::string l = w;
      // The parameter is unsigned because tolower is undefined for negative values other than EOF,
      // which a plain char can hold.
      std::transform(l.begin(), l.end(), l.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
      lower.insert(l);
    }
    d.Keywords = std::move(lower);
  }
  return t;
}

}  // namespace

// The table is built on the first call, and the language guarantees that concurrent first calls
// build it once. It is const and lives until the program ends, so pointers to its entries stay
// valid.
const std::vector<LanguageDef>& registry() {
  static const std::vector<LanguageDef> table = build();
  return table;
}

// Looks at the last path component only and never opens the file. "a\b\tool.py" becomes
// "a/b/tool.py", then "tool.py", which fits "*.py". The result points into the registry, so the
// caller must not free it.
const LanguageDef* matchLexer(std::string_view path) {
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  size_t slash = p.rfind('/');
  const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  // A path that is empty or ends in a separator has no file name, so "dir.c/" does not count as C.
  if (name.empty()) return nullptr;
  for (const auto& d : registry()) {
    for (const auto& pat : d.Patterns) {
      // With no flags the match is case-sensitive, and "*" may also match a leading dot, so a file
      // named just ".json" fits "*.json".
      if (::fnmatch(pat.c_str(), name.c_str(), 0) != 0) continue;
      // A plain-text hit ends the search instead of trying further entries, and callers see the
      // same null as for an unknown name.
      if (d.PlainText || d.Name == "plaintext" || d.Name == "fallback") return nullptr;
      return &d;
    }
  }
  return nullptr;
}

}  // namespace fq::highlight
