// A real client of the automation endpoint, driven line by line by a C++ test.
// Each line on standard input is one JSON command; each command gets exactly one
// JSON line on standard output:
//   {"op":"connect","endpoint":URL,"token":T,"host":H?,"origin":O?}
//                                                         -> {"ok":true,"server":..,"protocolVersion":..,"instructions":..}
//   {"op":"list"}                                         -> {"ok":true,"tools":[names]}
//   {"op":"call","name":N,"arguments":{..}}               -> {"ok":true,"isError":b,"text":..}
//   {"op":"http","waitFor":"GET"?}                        -> {"ok":true,"log":[{"method","rpc","status"}]}
//   {"op":"close"}                                        -> {"ok":true}
// A failed command answers {"ok":false,"error":text}; the log keeps every HTTP
// exchange of the current connection, including those the client makes by itself.
import http from "node:http";
import { createInterface } from "node:readline";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

let client = null;
let transport = null;
let log = [];

// fetch never sends a Host header of the caller's choosing; node:http does.
function fetchWithHost(url, init, headers, host) {
  return new Promise((resolve, reject) => {
    const u = new URL(url);
    const req = http.request(
      { hostname: u.hostname, port: u.port, path: u.pathname + u.search, method: init.method ?? "GET",
        headers: { ...Object.fromEntries(headers), host } },
      (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => {
          const body = chunks.length ? Buffer.concat(chunks) : null;
          resolve(new Response(res.statusCode === 202 ? null : body, { status: res.statusCode }));
        });
      },
    );
    req.on("error", reject);
    if (init.body) req.write(init.body);
    req.end();
  });
}

function recordingFetch(host) {
  return async (url, init = {}) => {
    const headers = new Headers(init.headers ?? {});
    let rpc = "";
    if (typeof init.body === "string") {
      try {
        rpc = JSON.parse(init.body).method ?? "";
      } catch {
        rpc = "?";
      }
    }
    const entry = { method: init.method ?? "GET", rpc, status: 0 };
    log.push(entry);
    const res = host ? await fetchWithHost(url, init, headers, host) : await fetch(url, { ...init, headers });
    entry.status = res.status;
    return res;
  };
}

async function until(pred, ms) {
  const end = Date.now() + ms;
  while (!pred() && Date.now() < end) await new Promise((r) => setTimeout(r, 10));
  return pred();
}

async function connect(cmd) {
  await close();
  log = [];
  transport = new StreamableHTTPClientTransport(new URL(cmd.endpoint), {
    // A browser page's request: the same client, with the Origin it would send.
    requestInit: {
      headers: {
        ...(cmd.token === undefined ? {} : { Authorization: `Bearer ${cmd.token}` }),
        ...(cmd.origin === undefined ? {} : { Origin: cmd.origin }),
      },
    },
    fetch: recordingFetch(cmd.host),
    // A refused stream is not retried: the endpoint offers none.
    reconnectionOptions: { maxRetries: 0, initialReconnectionDelay: 1, maxReconnectionDelay: 1, reconnectionDelayGrowFactor: 1 },
  });
  client = new Client({ name: "fernquill-test-peer", version: "1.0.0" });
  client.onerror = () => {};
  await client.connect(transport);
  return {
    server: client.getServerVersion(),
    protocolVersion: transport.protocolVersion ?? "",
    instructions: client.getInstructions() ?? "",
  };
}

async function close() {
  if (client) await client.close().catch(() => {});
  client = null;
  transport = null;
}

async function run(cmd) {
  switch (cmd.op) {
    case "connect":
      return await connect(cmd);
    case "list": {
      const res = await client.listTools();
      return { tools: res.tools.map((t) => t.name) };
    }
    case "call": {
      const res = await client.callTool({ name: cmd.name, arguments: cmd.arguments ?? {} });
      const text = (res.content ?? []).filter((c) => c.type === "text").map((c) => c.text).join("");
      return { isError: res.isError === true, text };
    }
    case "http":
      if (cmd.waitFor) await until(() => log.some((e) => e.method === cmd.waitFor && e.status !== 0), 5000);
      return { log };
    case "close":
      await close();
      return {};
    default:
      throw new Error(`unknown op ${cmd.op}`);
  }
}

const lines = createInterface({ input: process.stdin });
for await (const line of lines) {
  if (!line.trim()) continue;
  let out;
  try {
    out = { ok: true, ...(await run(JSON.parse(line))) };
  } catch (err) {
    out = { ok: false, error: String(err?.message ?? err), code: err?.code ?? null };
  }
  process.stdout.write(JSON.stringify(out) + "\n");
}
await close();
// Pooled keep-alive sockets would keep node running after its input ended.
process.exit(0);
