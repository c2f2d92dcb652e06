#!/usr/bin/env bash
# Runs the protocol's own inspector (its command line, from npm) and a few raw
# requests against the program's automation server, and fails on any answer a
# real client could not use. Not part of `make test`: it needs the npm registry.
#   scripts/interop/mcp-inspector.sh [build-folder]
# starts the program of build-folder (build/asan by default) itself: on a
# virtual display of its own (scripts/own-display.sh), with a throw-away home
# whose settings turn the server on at a free port, a D-Bus session and keyring
# of its own (where the program keeps its token), and a small repository with
# one tracked file changed in the work tree; the token is read from that
# keyring as the program stored it, and the program is stopped at the end.
#   FQ_MCP_TOKEN=... [FQ_MCP_ENDPOINT=http://127.0.0.1:47123/mcp] \
#   [FQ_MCP_REPO=/path/of/an/open/repository FQ_MCP_FILE=tracked/file] scripts/interop/mcp-inspector.sh
# checks a program someone started instead.
# With FQ_MCP_REPO the reads are checked against the repository on disk: the
# file's bytes (a file with line feeds only) and the line counts of every
# change that is only in the work tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
inspector=@modelcontextprotocol/inspector@2.12.0
build=${1:-build/asan}
if [ -z "${FQ_MCP_TOKEN:-}" ] && [ -z "${FQ_MCP_OWN_DISPLAY:-}" ]; then
  FQ_MCP_OWN_DISPLAY=1 exec bash "$here/../own-display.sh" bash "$0" "$@"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/fq-mcp-interop-XXXXXX")
app="" keyring="" bus=""
cleanup() {
  if [ -n "$app" ] && kill -0 "$app" 2>/dev/null; then
    kill -TERM "$app"
    for _ in $(seq 1 300); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
  fi
  for p in $keyring $bus; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
pass() { echo "ok: $*"; }

# The inspector keeps its own settings and any OAuth state under HOME: a
# throw-away one, so no earlier login of whoever runs this is used. Its
# download stays in the usual npm cache.
npm_cache=${npm_config_cache:-$(npm config get cache 2>/dev/null || echo "$HOME/.npm")}
inspect() {
  HOME="$work/home" npm_config_cache="$npm_cache" npx --yes "$inspector" --cli "$endpoint" --transport http --stored-auth-only "$@" </dev/null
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

# The program on a repository of its own, with the server on, until the script ends.
start_program() {
  local root bin
  root=$(cd "$here/../.." && pwd)
  case $build in
    /*) bin="$build/fernquill" ;;
    *) bin="$root/$build/fernquill" ;;
  esac
  [ -x "$bin" ] || { echo "build $build first: $bin is missing" >&2; exit 2; }
  local a="$work/app"
  mkdir -p "$a/home" "$a/run" "$a/tmp" "$a/home/config/Fernquill"
  chmod 700 "$a/run"
  # The program keeps the token in the desktop's credential store: a keyring of
  # this run's own, on a bus of its own, so no keyring of whoever runs this is read or written.
  dbus-daemon --session --nofork --address="unix:path=$a/bus" >/dev/null 2>"$a/dbus.log" &
  bus=$!
  for _ in $(seq 1 100); do [ -S "$a/bus" ] && break; sleep 0.1; done
  [ -S "$a/bus" ] || { cat "$a/dbus.log" >&2; exit 2; }
  local env=(HOME="$a/home" XDG_CONFIG_HOME="$a/home/config" XDG_DATA_HOME="$a/home/data"
    XDG_STATE_HOME="$a/home/state" XDG_CACHE_HOME="$a/home/cache" XDG_RUNTIME_DIR="$a/run" TMPDIR="$a/tmp"
    DBUS_SESSION_BUS_ADDRESS="unix:path=$a/bus" GIT_CONFIG_NOSYSTEM=1 LC_ALL=C
    ASAN_OPTIONS=detect_leaks=0)
  # A keyring without a password would ask a prompter no one answers.
  printf 'fernquill-interop' | env "${env[@]}" gnome-keyring-daemon --foreground --unlock --components=secrets \
    >/dev/null 2>"$a/keyring.log" &
  keyring=$!
  # Until the keyring owns its name the bus would start another, locked one for the program.
  local owned=""
  for _ in $(seq 1 100); do
    if env "${env[@]}" gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; then
      owned=1
      break
    fi
    sleep 0.1
  done
  [ -n "$owned" ] || { cat "$a/keyring.log" >&2; echo "the keyring did not start" >&2; exit 2; }
  # The token's reader: the same library and entry the program uses.
  cat >"$a/token.c" <<'C'
#include <libsecret/secret.h>
#include <stdio.h>
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const SecretSchema schema = {argv[1], SECRET_SCHEMA_NONE,
                               {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  char target[512];
  snprintf(target, sizeof target, "%s/%s", argv[1], argv[2]);
  GError* err = NULL;
  gchar* v = secret_password_lookup_sync(&schema, NULL, &err, "target", target, "user", argv[2], NULL);
  if (err != NULL || v == NULL) {
    fprintf(stderr, "%s\n", err != NULL ? err->message : "no token in the credential store");
    return 1;
  }
  fputs(v, stdout);
  secret_password_free(v);
  return 0;
}
C
  # shellcheck disable=SC2046
  cc -o "$a/token" "$a/token.c" $(pkg-config --cflags --libs libsecret-1) ||
    { echo "the token reader does not build (libsecret-1 is a build dependency)" >&2; exit 2; }

  local port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  printf '{"onboardingDone": true, "mcp": {"enabled": true, "port": %s}}\n' "$port" \
    >"$a/home/config/Fernquill/settings.json"
  repo="$a/repo"
  file=notes.txt
  git init -q -b main "$repo"
  printf 'one\ntwo\nthree\n' >"$repo/$file"
  printf 'kept\n' >"$repo/other.txt"
  git -C "$repo" add -A
  git -C "$repo" -c user.name=Interop -c user.email=interop@example.com commit -q -m first
  # Two lines added, one deleted, only in the work tree; the other file staged.
  printf 'one\n2\nthree\nfour\n' >"$repo/$file"
  printf 'changed\n' >"$repo/other.txt"
  git -C "$repo" add other.txt

  env "${env[@]}" "$bin" "$repo" >"$a/program.log" 2>&1 &
  app=$!
  local logs="$a/home/state/Fernquill/logs" started=""
  for _ in $(seq 1 1200); do
    if grep -qs '"outcome":"started"' "$logs"/app-*.log; then started=1; break; fi
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$started" ]; then
    echo "the program did not start its automation server:" >&2
    grep -hs 'mcp' "$logs"/app-*.log | tail -5 >&2
    tail -20 "$a/program.log" >&2
    exit 2
  fi
  endpoint="http://127.0.0.1:$port/mcp"
  token=$(env "${env[@]}" "$a/token" Fernquill fernquill.mcp.token) ||
    { echo "the token could not be read from the credential store" >&2; exit 2; }
}

if [ -n "${FQ_MCP_TOKEN:-}" ]; then
  endpoint=${FQ_MCP_ENDPOINT:-http://127.0.0.1:47123/mcp}
  token=$FQ_MCP_TOKEN
  repo=${FQ_MCP_REPO:-}
  file=${FQ_MCP_FILE:-}
else
  start_program
fi
mkdir -p "$work/home"
echo "inspector: $inspector on node $(node --version)"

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
  # [7] A stage asks the user and touches nothing until answered; the client
  # that withdraws it learns so, and the index is as it was.
  git -C "$repo" diff --cached --name-only >"$work/cached-before"
  if inspect --header "Authorization: Bearer $token" --method tools/call --tool-name index.stage \
    --tool-arg "repoId=$repo" "path=$file" >"$work/stage.json" 2>"$work/stage.err"; then
    approval=$(json stage 'json.loads(d["content"][0]["text"]).get("approvalId", "")' "$work/stage.json" 2>/dev/null || true)
    if [ -z "$approval" ]; then
      fail "index.stage did not ask for approval: $(head -c 300 "$work/stage.json")"
    elif inspect --header "Authorization: Bearer $token" --method tools/call --tool-name approval.resolve \
      --tool-arg "approvalId=$approval" "approve=false" >"$work/withdraw.json" 2>"$work/withdraw.err"; then
      status=$(json withdraw 'json.loads(d["content"][0]["text"]).get("status")' "$work/withdraw.json" 2>/dev/null || true)
      if [ "$status" = denied ]; then
        pass "a stage waits for the user and its withdrawal is said"
      else
        fail "approval.resolve of a pending stage: $(head -c 300 "$work/withdraw.json")"
      fi
    else
      fail "approval.resolve: $(head -c 300 "$work/withdraw.err")"
    fi
    git -C "$repo" diff --cached --name-only >"$work/cached-after"
    if cmp -s "$work/cached-before" "$work/cached-after"; then
      pass "the index is untouched"
    else
      fail "the index changed without the user's answer: $(cat "$work/cached-after")"
    fi
  else
    fail "index.stage: $(head -c 300 "$work/stage.err")"
  fi
fi

# The program this script started ends on SIGTERM, as at a log-out.
if [ -n "$app" ]; then
  kill -TERM "$app"
  code=""
  for _ in $(seq 1 300); do
    if ! kill -0 "$app" 2>/dev/null; then
      if wait "$app"; then code=0; else code=$?; fi
      break
    fi
    sleep 0.1
  done
  if [ "$code" = 0 ]; then
    pass "the program stopped"
    app=""
  else
    fail "the program did not stop cleanly within 30 s of SIGTERM (${code:-still running})"
  fi
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all checks passed"
