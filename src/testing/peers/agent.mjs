// A scripted agent on the protocol SDK, started by the C++ tests as a
// profile's command. Options (argv):
//   --log FILE          append one JSON line per event (start, initialize, session/new, prompt, cancel, call results)
//   --version N         answer "initialize" with protocol version N
//   --refuse-session    answer "session/new" with -32000
//   --silent            never answer a prompt, ignoring "session/cancel"
//   --wait-cancel       answer a prompt only when "session/cancel" arrives (stop reason "cancelled")
//   --once-marker FILE  with --silent or --exit: behave so only while FILE is absent (then create it)
//   --exit              exit with status 3 in the middle of a prompt
//   --text-then-exit    send one chunk, then exit
//   --grandchild        start a sleeping child process, logged as "grandchild"
//   --escaped-grandchild start a sleeping child in a session of its own that keeps our error stream open,
//                       logged as "escaped"
//   --orphaned-holder   start a sleeping process that keeps our error stream open and is no longer our
//                       descendant (its parent has already exited), logged as "orphan"
//   --stderr TEXT       write TEXT to the error stream at start
//   --models-list       offer the models as the session's model list ("models") rather than a
//                       configuration option
//   --warn TEXT         before the answer, send TEXT as a message of its own (its own message id)
//   --narrate TEXT      before its tool call, send TEXT as a message chunk (no message ids)
//   --reply TEXT        the answer text (default "feat: scripted answer")
//   --reply-file FILE   the answer text read from FILE at each prompt (for multi-line answers)
//   --link-methods      also advertise two key sign-in methods with links, one web and one not
//   --refuse-auth       answer "authenticate" with -32000
//   --read-at-session FILE  ask to read FILE while answering "session/new", logged as "read"
//   --try-read A,B      before answering a prompt, ask to read each path (relative to the working
//                       folder), each logged as "read"
// Each "prompt" event logs as "history" what the session was given before:
// its earlier prompts and the contents of the files read for them, as a
// model behind the agent would see them.
// A prompt whose text starts with "STEPS " followed by a JSON array runs
// those steps and answers with the JSON list of their outcomes:
//   {"read": {path, line, limit}}, {"call": method, "params": {...}}, {"permission": {title, options}}
import * as fs from "node:fs";
import { spawn } from "node:child_process";
import { Readable, Writable } from "node:stream";
import * as acp from "@agentclientprotocol/sdk";

const argv = process.argv.slice(2);
const opt = (name) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : undefined;
};
const flag = (name) => argv.includes(name);
const logFile = opt("--log");
const log = (event, fields = {}) => {
  if (logFile) fs.appendFileSync(logFile, JSON.stringify({ event, pid: process.pid, ...fields }) + "\n");
};

const marker = opt("--once-marker");
let once = true;
if (marker) {
  once = !fs.existsSync(marker);
  if (once) fs.writeFileSync(marker, "");
}

log("start", { cwd: process.cwd(), argv, env: Object.fromEntries(Object.entries(process.env).filter(([k]) => k.startsWith("FQ_PEER_"))) });

if (flag("--grandchild")) {
  const child = spawn("sleep", ["300"], { stdio: "ignore" });
  log("grandchild", { child: child.pid });
}
if (flag("--escaped-grandchild")) {
  const child = spawn("sleep", ["300"], { stdio: ["ignore", "ignore", "inherit"], detached: true });
  child.unref();
  log("escaped", { child: child.pid });
}

if (flag("--orphaned-holder")) {
  const sh = spawn("sh", ["-c", "setsid sleep 300 & echo $!"], { stdio: ["ignore", "pipe", "inherit"] });
  let out = "";
  sh.stdout.on("data", (d) => (out += d));
  await new Promise((resolve) => sh.on("exit", resolve));
  log("orphan", { child: Number(out.trim()) });
}
if (opt("--stderr")) process.stderr.write(opt("--stderr") + "\n");

const cancels = new Map();
const histories = new Map();
const remember = (sessionId, item) => {
  if (!histories.has(sessionId)) histories.set(sessionId, []);
  histories.get(sessionId).push(item);
};
let sessions = 0;

const send = (client, sessionId, update) => client.notify(acp.methods.client.session.update, { sessionId, update });
const chunk = (sessionUpdate, text) => ({ sessionUpdate, content: { type: "text", text } });

async function runSteps(client, sessionId, steps) {
  const results = [];
  for (const step of steps) {
    try {
      if (step.read) {
        const r = await client.request(acp.methods.client.fs.readTextFile, { sessionId, ...step.read });
        remember(sessionId, r.content);
        results.push({ ok: r.content });
      } else if (step.call) {
        const r = await client.request(step.call, step.params ?? {});
        results.push({ ok: r });
      } else if (step.permission) {
        const r = await client.request(acp.methods.client.session.requestPermission, {
          sessionId,
          toolCall: { toolCallId: "perm-1", title: step.permission.title ?? "Run tool", kind: "execute",
                      locations: [{ path: "/tmp/x" }] },
          options: step.permission.options,
        });
        results.push({ ok: r.outcome });
      }
    } catch (e) {
      results.push({ code: e.code, message: e.message, data: e.data });
    }
  }
  log("steps", { results });
  return JSON.stringify(results);
}

const app = acp.agent({ name: "scripted" })
  .onRequest(acp.methods.agent.initialize, ({ params }) => {
    log("initialize", { params });
    const authMethods = [
      { id: "login", name: "Log in", description: "Sign in with a browser" },
      { id: "term", name: "Terminal", type: "terminal", args: ["--login"] },
    ];
    if (flag("--link-methods")) {
      authMethods.push(
        { id: "key", name: "API key", type: "env_var", vars: [{ name: "FQ_AGENT_KEY" }], link: "https://example.com/keys" },
        { id: "file-key", name: "Key file", type: "env_var", vars: [{ name: "FQ_AGENT_FILE" }], link: "file:///etc/passwd" },
      );
    }
    return {
      protocolVersion: Number(opt("--version") ?? 1),
      agentInfo: { name: "scripted", version: "1.2.3" },
      agentCapabilities: {},
      authMethods,
    };
  })
  .onRequest(acp.methods.agent.authenticate, ({ params }) => {
    log("authenticate", { params });
    if (flag("--refuse-auth")) throw new acp.RequestError(-32000, "Authentication required");
    return {};
  })
  .onRequest(acp.methods.agent.session.new, async ({ params, client }) => {
    log("session/new", { params });
    if (opt("--read-at-session")) {
      try {
        const r = await client.request(acp.methods.client.fs.readTextFile, { sessionId: "start", path: opt("--read-at-session") });
        log("read", { ok: r.content });
      } catch (e) {
        log("read", { code: e.code, message: e.message });
      }
    }
    if (flag("--refuse-session")) throw new acp.RequestError(-32000, "Authentication required");
    sessions += 1;
    if (flag("--models-list")) {
      return {
        sessionId: `s-${process.pid}-${sessions}`,
        models: {
          availableModels: [
            { modelId: "m-small", name: "Small" },
            { modelId: "m-large", name: "Large", description: "slow" },
          ],
          currentModelId: "m-small",
        },
      };
    }
    return {
      sessionId: `s-${process.pid}-${sessions}`,
      configOptions: [
        { id: "mode", name: "Mode", type: "select", category: "mode", currentValue: "ask",
          options: [{ value: "ask", name: "Ask" }] },
        { id: "model", name: "Model", type: "select", category: "model", currentValue: "small",
          options: [
            { group: "fast", name: "Fast", options: [{ value: "small", name: "small" }, { value: "tiny", name: "Fast tiny" }] },
            { group: "deep", name: "Deep", options: [{ value: "large", name: "large", description: "slow" }] },
          ] },
      ],
    };
  })
  .onRequest(acp.methods.agent.session.setConfigOption, ({ params }) => {
    log("set_config_option", { params });
    return { configOptions: [] };
  })
  .onRequest("session/set_model", { parse: (p) => p }, ({ params }) => {
    log("set_model", { params });
    return {};
  })
  .onRequest(acp.methods.agent.session.prompt, async ({ params, client }) => {
    const text = params.prompt.map((b) => b.text ?? "").join("");
    const id = params.sessionId;
    log("prompt", { text, sessionId: id, history: histories.get(id) ?? [] });
    remember(id, text);
    if (once && flag("--silent")) return new Promise(() => {});
    if (once && flag("--exit")) {
      setTimeout(() => process.exit(3), 10);
      return new Promise(() => {});
    }
    if (flag("--text-then-exit")) {
      await send(client, id, chunk("agent_message_chunk", "partial"));
      setTimeout(() => process.exit(3), 50);
      return new Promise(() => {});
    }
    if (flag("--wait-cancel")) {
      await send(client, id, chunk("agent_thought_chunk", "waiting"));
      return new Promise((resolve) => cancels.set(id, () => resolve({ stopReason: "cancelled" })));
    }
    if (text.startsWith("STEPS ")) {
      const answer = await runSteps(client, id, JSON.parse(text.slice(6)));
      await send(client, id, chunk("agent_message_chunk", answer));
      return { stopReason: "end_turn" };
    }
    for (const rel of (opt("--try-read") ?? "").split(",").filter((p) => p)) {
      const path = `${process.cwd()}/${rel}`;
      try {
        const r = await client.request(acp.methods.client.fs.readTextFile, { sessionId: id, path });
        remember(id, r.content);
        log("read", { path: rel, ok: r.content });
      } catch (e) {
        log("read", { path: rel, code: e.code, message: e.message });
      }
    }
    const replyFile = opt("--reply-file");
    const reply = replyFile ? fs.readFileSync(replyFile, "utf8") : (opt("--reply") ?? "feat: scripted answer");
    await send(client, id, chunk("agent_thought_chunk", "thinking"));
    if (opt("--narrate")) await send(client, id, chunk("agent_message_chunk", opt("--narrate")));
    await send(client, id, { sessionUpdate: "tool_call", toolCallId: "t1", title: "Read file", status: "pending" });
    await send(client, id, { sessionUpdate: "tool_call_update", toolCallId: "t1", status: "completed" });
    await send(client, id, { sessionUpdate: "current_mode_update", currentModeId: "ask" });
    const answer = (text) => (opt("--warn") ? { ...chunk("agent_message_chunk", text), messageId: "answer-1" }
                                            : chunk("agent_message_chunk", text));
    if (opt("--warn")) await send(client, id, { ...chunk("agent_message_chunk", opt("--warn")), messageId: "warn-1" });
    const half = Math.floor(reply.length / 2);
    await send(client, id, answer(reply.slice(0, half)));
    await send(client, id, { sessionUpdate: "plan", entries: [] });
    await send(client, id, answer(reply.slice(half)));
    await send(client, id, { sessionUpdate: "usage_update", used: 10, size: 100 });
    return { stopReason: "end_turn" };
  })
  .onNotification(acp.methods.agent.session.cancel, ({ params }) => {
    log("cancel", { params });
    const resolve = cancels.get(params.sessionId);
    if (resolve) resolve();
  });

const stream = acp.ndJsonStream(Writable.toWeb(process.stdout), Readable.toWeb(process.stdin));
const conn = app.connect(stream);
conn.closed.then(() => process.exit(0));
