// A stand-in for the web translation service: answers POST /translate_a/single on the address
// that run.sh gives the core in KESTROVAN_TRANSLATE_URL. A reply is taken from the queue, else
// the standing one: the text prefixed by the target code, with "en" as the detected language.
import { createServer } from 'node:http';

export async function startTranslationServer() {
  const address = process.env.KESTROVAN_TRANSLATE_URL;
  if (!address) throw new Error('KESTROVAN_TRANSLATE_URL is not set (run the suite through run.sh)');
  const queue = [];
  const requests = [];
  const server = createServer(async (request, response) => {
    let body = '';
    for await (const piece of request) body += piece;
    const form = Object.fromEntries(new URLSearchParams(body));
    requests.push({ path: new URL(request.url, 'http://localhost').pathname, form });
    const reply = queue.shift() ?? { status: 200, body: [[[`${form.tl}: ${form.q}`, form.q]], null, 'en'] };
    response.writeHead(reply.status, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify(reply.body ?? {}));
  });
  const { hostname, port } = new URL(address);
  await new Promise((done) => server.listen(Number(port), hostname, done));
  return {
    requests,
    /** The next request is answered with this { status, body }, once. */
    enqueue: (reply) => queue.push(reply),
    close: () => {
      server.closeAllConnections();
      return new Promise((done) => server.close(done));
    },
  };
}
