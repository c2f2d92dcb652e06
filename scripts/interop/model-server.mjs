// A loopback stand-in for the model service a real agent calls: each request
// is appended to the log as one JSON line, and each model request gets a
// canned answer, streamed when the agent asks for a stream.
//   node model-server.mjs --log FILE --port-file FILE --reply TEXT
import * as fs from "node:fs";
import * as http from "node:http";

const argv = process.argv.slice(2);
const opt = (name) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : undefined;
};
const logFile = opt("--log");
const reply = opt("--reply") ?? "ready";

// A request that carries this marker gets the first half of its answer and
// then nothing, as from a model that stopped mid-answer: the agent waits on
// it until it is ended.
const hangMarker = "interop-hang";
const sse = (res, event, data) => res.write(`event: ${event}\ndata: ${JSON.stringify(data)}\n\n`);

function answerMessages(body, res) {
  const usage = { input_tokens: 10, output_tokens: 1 };
  const message = { id: "msg_interop", type: "message", role: "assistant", model: body.model ?? "model",
                    content: [], stop_reason: null, stop_sequence: null, usage };
  if (!body.stream) {
    res.writeHead(200, { "content-type": "application/json" });
    res.end(JSON.stringify({ ...message, content: [{ type: "text", text: reply }], stop_reason: "end_turn" }));
    return;
  }
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
  sse(res, "message_start", { type: "message_start", message });
  sse(res, "content_block_start", { type: "content_block_start", index: 0, content_block: { type: "text", text: "" } });
  const half = Math.floor(reply.length / 2);
  if (JSON.stringify(body).includes(hangMarker)) {
    sse(res, "content_block_delta", { type: "content_block_delta", index: 0, delta: { type: "text_delta", text: reply.slice(0, half) } });
    return;
  }
  for (const part of [reply.slice(0, half), reply.slice(half)])
    sse(res, "content_block_delta", { type: "content_block_delta", index: 0, delta: { type: "text_delta", text: part } });
  sse(res, "content_block_stop", { type: "content_block_stop", index: 0 });
  sse(res, "message_delta", { type: "message_delta", delta: { stop_reason: "end_turn", stop_sequence: null },
                              usage: { output_tokens: 2 } });
  sse(res, "message_stop", { type: "message_stop" });
  res.end();
}

// The responses form that the codex agent speaks through a custom model provider.
function answerResponses(body, res) {
  const id = "resp_interop";
  const item = { id: "msg_interop", type: "message", role: "assistant", status: "completed",
                 content: [{ type: "output_text", text: reply, annotations: [] }] };
  const usage = { input_tokens: 10, input_tokens_details: { cached_tokens: 0 }, output_tokens: 2,
                  output_tokens_details: { reasoning_tokens: 0 }, total_tokens: 12 };
  const done = { id, object: "response", status: "completed", model: body.model ?? "model", output: [item], usage };
  if (!body.stream) {
    res.writeHead(200, { "content-type": "application/json" });
    return res.end(JSON.stringify(done));
  }
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
  const ev = (type, data) => sse(res, type, { type, ...data });
  ev("response.created", { response: { ...done, status: "in_progress", output: [] } });
  ev("response.output_item.added", { output_index: 0, item: { ...item, status: "in_progress", content: [] } });
  const half = Math.floor(reply.length / 2);
  if (JSON.stringify(body).includes(hangMarker)) {
    ev("response.output_text.delta", { item_id: item.id, output_index: 0, content_index: 0, delta: reply.slice(0, half) });
    return;
  }
  for (const part of [reply.slice(0, half), reply.slice(half)])
    ev("response.output_text.delta", { item_id: item.id, output_index: 0, content_index: 0, delta: part });
  ev("response.output_item.done", { output_index: 0, item });
  ev("response.completed", { response: done });
  res.end();
}

const server = http.createServer((req, res) => {
  let raw = "";
  req.on("data", (d) => (raw += d));
  req.on("end", () => {
    let body = {};
    try {
      body = raw ? JSON.parse(raw) : {};
    } catch {
      body = { unparsed: raw };
    }
    if (logFile) fs.appendFileSync(logFile, JSON.stringify({ method: req.method, path: req.url, body }) + "\n");
    const path = (req.url ?? "").split("?")[0];
    if (req.method === "POST" && path.endsWith("/v1/messages")) return answerMessages(body, res);
    if (req.method === "POST" && path.endsWith("/responses")) return answerResponses(body, res);
    if (req.method === "POST" && path.endsWith("/v1/messages/count_tokens")) {
      res.writeHead(200, { "content-type": "application/json" });
      return res.end(JSON.stringify({ input_tokens: 10 }));
    }
    res.writeHead(404, { "content-type": "application/json" });
    res.end(JSON.stringify({ type: "error", error: { type: "not_found_error", message: "not served here" } }));
  });
});
server.listen(0, "127.0.0.1", () => fs.writeFileSync(opt("--port-file"), String(server.address().port)));
