#!/usr/bin/env bash
# Runs the protocol's own inspector (its command line, from npm) and a few raw
# requests against a running program's automation server, and fails on any
# answer a real client could not use. Not part of `make test`: it needs the
# program running with the server on and the npm registry.
#   FQ_MCP_TOKEN=... [FQ_MCP_ENDPOINT=http://127.0.0.1:47123/mcp] \
#   [FQ_MCP_REPO=/path/of/an/open/repository FQ_MCP_FILE=tracked/file] scripts/interop/mcp-inspector.sh
# With FQ_MCP_REPO the reads are checked against the repository on disk: the
# file's bytes (a file with line feeds only) and the line counts of every
# change that is only in the work tree.
set -euo pipefail
inspector=@modelcontextprotocol/inspector@2.12.0
endpoint=${FQ_MCP_ENDPOINT:-http://127.0.0.1:47123/mcp}
token=${FQ_MCP_TOKEN:?set FQ_MCP_TOKEN to the token shown in the settings}
repo=${FQ_MCP_REPO:-}
file=${FQ_MCP_FILE:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/fq-mcp-interop-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# The inspector keeps its own settings and any OAuth state under HOME: a
# throw-away one, so no earlier login of whoever runs this is used.
inspect() {
  HOME="$work/home" npx --yes "$inspector" --cli "$endpoint" --transport http --stored-auth-only "$@" </dev/null
}

# One raw POST: the status line, the headers and the body into files.
post() {
  local name=$1 auth=$2 body=$3
  local args=(-sS -o "$work/$name.body" -D "$work/$name.head" -X POST -H "Content-Type: application/json")
  [ -n "$auth" ] && args+=(-H "Authorization: $auth")
  printf '%s' "$body" | curl "${args[@]}" --data-binary @- "$endpoint" >/dev/null
}
header() { grep -i "^$2:" "$work/$1.head" | head -1 | cut -d' ' -f2- | tr -d '\r'; }
json() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print($2)" "$3"; }

mkdir -p "$work/home"

# [1] The tools, with the token as a static header; the scheme in lower case too.
for scheme in Bearer bearer; do
  if inspect --header "Authorization: $scheme $token" --method tools/list >"$work/list.json" 2>"$work/list.err" &&
    [ "$(json list 'len(d["tools"])' "$work/list.json")" = 16 ]; then
    pass "tools/list with the scheme written \"$scheme\""
  else
    fail "tools/list with \"$scheme\": $(cat "$work/list.err" "$work/list.json" | head -c 400)"
  fi
done

# [2] A wrong token: refused, said to be the wrong one, and no login begun.
if inspect --header "Authorization: Bearer x$token" --method tools/list >"$work/wrong.json" 2>&1; then
  fail "a wrong token was accepted"
elif grep -q "OAuth" "$work/wrong.json"; then
  fail "a wrong token sent the inspector into a login: $(head -c 300 "$work/wrong.json")"
else
  pass "a wrong token is refused"
fi
post wrong "Bearer x$token" '{"jsonrpc":"2.0","id":1,"method":"ping"}'
post none "" '{"jsonrpc":"2.0","id":1,"method":"ping"}'
case "$(header wrong WWW-Authenticate)" in
  *'error="invalid_token"'*error_description=*) pass "a wrong token's challenge names invalid_token" ;;
  *) fail "a wrong token's challenge: $(header wrong WWW-Authenticate)" ;;
esac
[ "$(header none WWW-Authenticate)" = 'Bearer realm="fernquill"' ] && pass "no token: the bare challenge" ||
  fail "no token's challenge: $(header none WWW-Authenticate)"

# [3] Bytes that are not UTF-8: an answer every JSON reader reads.
post bad "Bearer $token" $'{"jsonrpc":"2.0","id":"x\xbe","method":"ping"}'
if [ "$(json bad '(d["id"], d["error"]["code"])' "$work/bad.body" 2>/dev/null)" = "(None, -32700)" ]; then
  pass "a request that is not UTF-8 is a parse error with a null id"
else
  fail "a request that is not UTF-8 was answered: $(head -c 200 "$work/bad.body" | od -c | head -3)"
fi

# [4] What the instructions say of approval.resolve is what it does.
post init "Bearer $token" '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}'
if json init 'd["result"]["instructions"]' "$work/init.body" | grep -q "approve false withdraws"; then
  pass "the instructions say what approval.resolve does"
else
  fail "instructions: $(json init 'd["result"]["instructions"]' "$work/init.body")"
fi

# [5] A number out of range is refused in the argument's name and rule.
if [ -n "$repo" ] && [ -n "$file" ]; then
  post range "Bearer $token" "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"git_diff\",\"arguments\":{\"repoId\":$(python3 -c 'import json,sys;print(json.dumps(sys.argv[1]))' "$repo"),\"path\":\"$file\",\"context\":1e999999}}}"
  text=$(json range 'd["result"]["content"][0]["text"]' "$work/range.body")
  [ "$text" = "validation: mcp.diff: context must be between 0 and 20" ] && pass "an out-of-range context" ||
    fail "an out-of-range context: $text"

  # [6] Reads as the disk has them.
  if inspect --header "Authorization: Bearer $token" --method tools/call --tool-name files_read \
    --tool-arg "repoId=$repo" "path=$file" >"$work/read.json" 2>"$work/read.err"; then
    python3 - "$work/read.json" "$repo/$file" <<'PY' && pass "files_read gives the file's bytes" || fail "files_read differs from $file"
import json, sys
out = json.load(open(sys.argv[1]))
content = json.loads(out["content"][0]["text"])["content"]
sys.exit(0 if content == open(sys.argv[2], encoding="utf-8", newline="").read() else 1)
PY
  else
    fail "files_read: $(cat "$work/read.err" | head -c 300)"
  fi
  if inspect --header "Authorization: Bearer $token" --method tools/call --tool-name git_status \
    --tool-arg "repoId=$repo" >"$work/status.json" 2>"$work/status.err"; then
    git -C "$repo" diff --numstat >"$work/numstat"
    git -C "$repo" diff --cached --name-only >"$work/cached"
    python3 - "$work/status.json" "$work/numstat" "$work/cached" <<'PY' && pass "git_status counts match git's" || fail "git_status counts differ from git diff --numstat"
import json, sys
out = json.load(open(sys.argv[1]))
changes = json.loads(out["content"][0]["text"])["changes"]
cached = set(open(sys.argv[3]).read().split())
want = {}
for line in open(sys.argv[2]):
    a, d, path = line.rstrip("\n").split("\t", 2)
    if a != "-" and path not in cached:
        want[path] = (int(a), int(d))
got = {c["path"]: (c["additions"], c["deletions"]) for c in changes if c["path"] in want}
sys.exit(0 if got == want and want else 1)
PY
  else
    fail "git_status: $(cat "$work/status.err" | head -c 300)"
  fi
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all checks passed"
