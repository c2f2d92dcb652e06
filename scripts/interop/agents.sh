#!/usr/bin/env bash
# Runs the program's agent client against real agents from npm, each talking
# to a loopback stand-in for its model service (scripts/interop/model-server.mjs)
# with canned streamed answers. Not part of `make test`: it downloads the agents.
#   scripts/interop/agents.sh [build-folder]
# Needs node and npm, and a built fq_service_tests in the build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build/asan}
tests=$root/$build/src/service/fq_service_tests
[ -x "$tests" ] || { echo "agents: build fq_service_tests in $build first" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/fq-interop-XXXXXX")
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "agents: installing the agents into $work"
(cd "$work" && npm init -y >/dev/null && npm install --no-audit --no-fund --loglevel=error \
  @zed-industries/claude-code-acp@0.16.2 @zed-industries/codex-acp@0.16.0 >/dev/null)
# What ran, down to the agent programs the two packages bring.
(cd "$work" && npm ls --all --parseable --long 2>/dev/null |
  grep -oE '(@zed-industries/[a-z0-9-]+|@anthropic-ai/claude[a-z0-9-]*)@[0-9][^:]*' | sort -u | sed 's/^/agents: /')

reply="interop-ready"
log=$work/model.log
node "$root/scripts/interop/model-server.mjs" --log "$log" --port-file "$work/port" --reply "$reply" &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

fail=0
check() {  # name, condition text, command
  if eval "$3"; then echo "agents: $1: ok"; else echo "agents: $1: FAILED: $2" >&2; fail=1; fi
}

# The claude agent: its model service through ANTHROPIC_BASE_URL; it refuses
# root unless told it runs in a sandbox.
mkdir -p "$work/home"
: >"$log"
HOME=$work/home IS_SANDBOX=1 ANTHROPIC_BASE_URL=http://127.0.0.1:$port ANTHROPIC_API_KEY=sk-interop \
  DISABLE_TELEMETRY=1 DISABLE_AUTOUPDATER=1 CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 \
  FQ_INTEROP_AGENT="[\"$(command -v node)\", \"$work/node_modules/@zed-industries/claude-code-acp/dist/index.js\"]" \
  FQ_INTEROP_REPLY=$reply FQ_INTEROP_MODEL_LOG=$log \
  "$tests" --gtest_filter=AITest.InteropWithARealAgent || fail=1
second=$(grep -F 'interop-second-request' "$log" || true)
check "claude: the second request reached the model" "no model request carried it" '[ -n "$second" ]'
check "claude: a request holds nothing of the one before" "the first request's text travelled into the second" \
  '! grep -qF "interop-first-request" <<<"$second"'

# The codex agent: a model provider of our own in its config, answered in the
# responses form. Its sandbox needs bubblewrap, and it refuses a home under the
# system's temporary folder.
if command -v bwrap >/dev/null; then
  codex_home=$root/$build/interop-codex-home
  rm -rf "$codex_home" && mkdir -p "$codex_home"
  cat >"$codex_home/config.toml" <<EOF
model = "gpt-5.5"
model_provider = "interop"
approval_policy = "never"

[model_providers.interop]
name = "interop"
base_url = "http://127.0.0.1:$port/v1"
wire_api = "responses"
env_key = "FQ_INTEROP_KEY"
EOF
  : >"$log"
  HOME=$work/home CODEX_HOME=$codex_home FQ_INTEROP_KEY=sk-interop \
    FQ_INTEROP_AGENT="[\"$work/node_modules/.bin/codex-acp\"]" FQ_INTEROP_REPLY=$reply FQ_INTEROP_MODEL_LOG=$log \
    "$tests" --gtest_filter=AITest.InteropWithARealAgent || fail=1
  second=$(grep -F 'interop-second-request' "$log" || true)
  check "codex: the second request reached the model" "no model request carried it" '[ -n "$second" ]'
  check "codex: a request holds nothing of the one before" "the first request's text travelled into the second" \
    '! grep -qF "interop-first-request" <<<"$second"'
  rm -rf "$codex_home"
else
  echo "agents: codex: FAILED: bubblewrap (bwrap) is missing; install it to try the codex agent" >&2
  fail=1
fi

exit $fail
