// A small OpenAI-compatible model server for the browser suites: /models, /embeddings, plain and
// streamed /chat/completions. A streamed answer is taken from the queue of scripts, else the
// standing one. It refuses what a local server refuses, with that server's error bodies: by
// default embedding inputs over 512 tokens, with limits longer chat prompts too.
import { createServer } from 'node:http';

/** "data: {...}\n\n" carrying one content piece, as the service streams it. */
export const chunk = (content) =>
  `data: ${JSON.stringify({ id: 'c1', object: 'chat.completion.chunk', choices: [{ index: 0, delta: { content }, finish_reason: null }] })}\n\n`;
const finish = `data: ${JSON.stringify({ id: 'c1', object: 'chat.completion.chunk', choices: [{ index: 0, delta: {}, finish_reason: 'stop' }] })}\n\n`;
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

/**
 * The fake's token count of a text: one for the start, a quarter of each run of letters and digits
 * (rounded up), one for each other character but blanks.
 */
export const fakeTokens = (text) => {
  let tokens = 1;
  for (const [piece] of text.matchAll(/[\p{L}\p{N}]+|\S/gu)) tokens += /[\p{L}\p{N}]/u.test(piece) ? Math.ceil(piece.length / 4) : 1;
  return tokens;
};
/** The fake's token count of a chat request's prompt. */
export const promptTokens = (body) => body.messages.reduce((n, m) => n + fakeTokens(m.content), 0);

const serverError = (status, type, message, extra = {}) => ({ status, body: { error: { code: status, message, type, ...extra } } });

/** A local server's default physical batch: longer embedding inputs are refused. */
export const EMBEDDING_TOKENS = 512;

/** The refusal of a request the server does not serve, or null. */
function denial(access, path, json, authorization) {
  if (access.apiKey && !path.endsWith('/models') && authorization !== `Bearer ${access.apiKey}`) {
    return serverError(401, 'authentication_error', 'Invalid API Key');
  }
  if (access.embeddings === false && path.endsWith('/embeddings')) {
    return serverError(501, 'not_supported_error', 'This server does not support embeddings. Start it with `--embeddings`');
  }
  if (access.models && json?.model !== undefined && !access.models.includes(json.model)) {
    return { status: 404, body: { error: { message: `model "${json.model}" not found, try pulling it first`, type: 'api_error', param: null, code: null } } };
  }
  return null;
}

/** The refusal of a request over the limits, or null. */
function refusal(limits, path, json) {
  const embeddingTokens = limits.embeddingTokens ?? EMBEDDING_TOKENS;
  if (embeddingTokens && path.endsWith('/embeddings')) {
    const tokens = json.input.map(fakeTokens).find((n) => n > embeddingTokens);
    if (tokens !== undefined) {
      return serverError(500, 'server_error', `input (${tokens} tokens) is too large to process. increase the physical batch size (current batch size: ${embeddingTokens})`);
    }
  }
  if (limits.contextTokens && path.endsWith('/chat/completions')) {
    const tokens = promptTokens(json);
    if (tokens > limits.contextTokens) {
      return serverError(
        400,
        'exceed_context_size_error',
        `request (${tokens} tokens) exceeds the available context size (${limits.contextTokens} tokens), try increasing it`,
        { n_prompt_tokens: tokens, n_ctx: limits.contextTokens },
      );
    }
  }
  return null;
}

/** A vector of letter counts: texts sharing words lie close together. */
function letterVector(text) {
  const v = new Array(26).fill(0);
  for (const c of text.toLowerCase()) {
    const i = c.charCodeAt(0) - 97;
    if (i >= 0 && i < 26) v[i] += 1;
  }
  return v;
}

/**
 * Starts the server. A script is { pieces: string[], pause: ms, holdBefore: ms }: the headers are
 * sent after `holdBefore`, then each piece after `pause` (with `paced`, at a steady rate of one per
 * `pause`), and the end after `holdAfter`; with `drop` the connection is cut then instead (a
 * server stopped mid-answer). With `gate` { at, open } piece `at` waits for the promise `open`. `complete(messages)` answers plain requests and rewrites
 * of follow-ups. `limits` { embeddingTokens, contextTokens } make it refuse longer embedding inputs
 * (by default those over a local server's 512; 0: none) and longer chat prompts (absent: none).
 * `access` { apiKey, embeddings, models } makes it refuse other keys (401), embeddings when false
 * (501, a server started without them) and requests naming other models (404), as real servers do.
 */
export async function startModelServer({ models = ['acme/chat'], complete = () => 'OK', limits = {}, access = {} } = {}) {
  const queue = [];
  const requests = [];
  let shownLimits = limits;
  let shownAccess = access;
  let standing = { pieces: ['An answer.'], pause: 5, holdBefore: 0 };
  const server = createServer(async (request, response) => {
    const url = new URL(request.url, 'http://localhost');
    let body = '';
    for await (const piece of request) body += piece;
    const json = body ? JSON.parse(body) : null;
    requests.push({ method: request.method, path: url.pathname, body: json });
    if (url.pathname.endsWith('/models')) {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ object: 'list', data: models.map((id) => ({ id, architecture: { output_modalities: ['text'] } })) }));
      return;
    }
    const refused = denial(shownAccess, url.pathname, json, request.headers.authorization) ?? (json && refusal(shownLimits, url.pathname, json));
    if (refused) {
      response.writeHead(refused.status, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(refused.body));
      return;
    }
    if (url.pathname.endsWith('/embeddings')) {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      const data = json.input.map((text, index) => ({ object: 'embedding', index, embedding: letterVector(text) }));
      response.end(JSON.stringify({ object: 'list', data, model: json.model }));
      return;
    }
    if (!url.pathname.endsWith('/chat/completions')) {
      response.writeHead(404, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify({ error: { message: 'no such route' } }));
      return;
    }
    if (!json.stream) {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      const content = complete(json.messages);
      response.end(JSON.stringify({ id: 'c2', object: 'chat.completion', choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }] }));
      return;
    }
    // A follow-up's rewrite into a standalone question streams too; it never takes a script.
    const rewrite = json.messages.some((m) => m.role === 'user' && m.content.startsWith('Conversation so far:'));
    const script = rewrite ? { pieces: [complete(json.messages)], pause: 0 } : (queue.shift() ?? standing);
    let closed = false;
    response.on('close', () => (closed = true));
    await sleep(script.holdBefore ?? 0);
    if (closed) return;
    response.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-cache' });
    const start = Date.now();
    for (const [i, piece] of script.pieces.entries()) {
      if (script.gate?.at === i) await script.gate.open;
      const pause = script.pause ?? 5;
      // Paced: piece i leaves at start + (i + 1) * pause, however late the timers fire.
      await sleep(script.paced ? Math.max(0, start + (i + 1) * pause - Date.now()) : pause);
      if (closed) return;
      response.write(chunk(piece));
    }
    await sleep(script.holdAfter ?? 0);
    if (closed) return;
    if (script.drop) {
      response.destroy();
      return;
    }
    response.write(finish);
    response.end('data: [DONE]\n\n');
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return {
    baseUrl: `http://127.0.0.1:${server.address().port}/v1`,
    requests,
    /** Streamed requests answered from now on by this script, once. */
    enqueue: (script) => queue.push(script),
    setStanding: (script) => (standing = script),
    setLimits: (next) => (shownLimits = next),
    setAccess: (next) => (shownAccess = next),
    close: () => {
      server.closeAllConnections();
      return new Promise((done) => server.close(done));
    },
  };
}
