/** A failed command or shell service; `message` is exactly the core's error text. */
export class CommandError extends Error {
  override readonly name = 'CommandError';
  readonly command: string;

  constructor(command: string, message: string) {
    super(message);
    this.command = command;
  }
}

export type CommandArgs = Record<string, unknown>;

async function errorText(response: Response): Promise<string> {
  const body = await response.text();
  try {
    const parsed: unknown = JSON.parse(body);
    if (typeof parsed === 'string') return parsed;
  } catch {
    // not JSON: fall through to the raw body
  }
  return body !== '' ? body : `request failed with status ${response.status}`;
}

/** An argument object serialised already: the UTF-8 bytes of its JSON text, in parts. */
export class SerialisedArgs {
  constructor(readonly parts: Uint8Array<ArrayBuffer>[]) {}
}

/** The desktop window's own scheme; the loopback server of the tests is plain http. */
const DESKTOP_PROTOCOL = 'kestrovan:';

function joined(parts: readonly Uint8Array[]): ArrayBuffer {
  const bytes = new Uint8Array(parts.reduce((n, part) => n + part.length, 0));
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes.buffer;
}

/**
 * The desktop window's request handler cannot read a Blob-backed body, so it gets one buffer, which
 * its engine copies quickly. Chromium copies a buffer on the page's thread at about 10 ms a
 * megabyte but hands a Blob over without copying.
 */
function requestBody(body: unknown): BodyInit {
  if (!(body instanceof SerialisedArgs)) return JSON.stringify(body);
  if (location.protocol === DESKTOP_PROTOCOL) return joined(body.parts);
  return new Blob(body.parts, { type: 'application/json' });
}

async function post(path: string, label: string, body: unknown): Promise<Response> {
  let response: Response;
  try {
    response = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: requestBody(body),
    });
  } catch (error) {
    throw new CommandError(label, error instanceof Error ? error.message : String(error));
  }
  if (!response.ok) throw new CommandError(label, await errorText(response));
  return response;
}

async function send<T>(command: string, args: CommandArgs | SerialisedArgs): Promise<T> {
  const response = await post(`/ipc/${command}`, command, args);
  const type = response.headers.get('Content-Type') ?? '';
  if (type.startsWith('application/json')) return (await response.json()) as T;
  return (await response.arrayBuffer()) as T;
}

/** Answers asked for by `askEarly` and not yet taken, by command. */
const earlyAnswers = new Map<string, Promise<unknown>>();

/**
 * Sends argument-less commands now, while the rest of the page's code still loads; the first
 * `invoke` of each (without arguments) takes its answer instead of asking again. Any other command
 * sent first drops every answer not yet taken, since it may change what they show.
 */
export function askEarly(commands: readonly string[]): void {
  for (const command of commands) {
    const answer = send(command, {});
    // A failure reaches the call that takes it; one never taken is not reported.
    answer.catch(() => undefined);
    earlyAnswers.set(command, answer);
  }
}

const isEmpty = (args: CommandArgs | SerialisedArgs) =>
  !(args instanceof SerialisedArgs) && Object.values(args).every((v) => v === undefined);

/**
 * Calls a core command. Keys whose value is undefined are left out of the argument object;
 * `SerialisedArgs` are sent as they are.
 * Resolves with the parsed JSON answer, or with the raw bytes when the answer is not JSON.
 */
export function invoke<T>(command: string, args: CommandArgs | SerialisedArgs = {}): Promise<T> {
  const early = earlyAnswers.get(command);
  if (early !== undefined && isEmpty(args)) {
    earlyAnswers.delete(command);
    return early as Promise<T>;
  }
  earlyAnswers.clear();
  return send(command, args);
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  filters?: FileFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: FileFilter[];
}

/** The native open dialog: the chosen absolute paths, or null when cancelled. */
export async function openDialog(options: OpenDialogOptions = {}): Promise<string[] | null> {
  const response = await post('/shell/dialog/open', 'dialog/open', options);
  return (await response.json()) as string[] | null;
}

/** The native save dialog: the chosen path, or null when cancelled. */
export async function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  const response = await post('/shell/dialog/save', 'dialog/save', options);
  return (await response.json()) as string | null;
}

/** The address under which the page loads a stored file (document, cover or excerpt image). */
export function assetUrl(absolutePath: string): string {
  return '/asset' + absolutePath.split('/').map(encodeURIComponent).join('/');
}
