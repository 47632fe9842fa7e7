import { bodyText } from './requestBody';

/** A command's canned answer in component tests: the HTTP status and the JSON value, at once or later. */
export type IpcHandler = (args: Record<string, unknown>) => IpcAnswer | Promise<IpcAnswer>;

export interface IpcAnswer {
  status: number;
  value: unknown;
}

export interface SentCall {
  command: string;
  args: Record<string, unknown>;
}

/**
 * A `fetch` standing in for the core: records every `/ipc/<command>` call in `sent` and answers
 * from `handlers`; a command without a handler fails as an unbuilt command does.
 */
export function fakeIpcFetch(sent: SentCall[], handlers: Record<string, IpcHandler>) {
  return async (url: string, init: RequestInit) => {
    const command = url.replace(/^\/ipc\//, '');
    const args = JSON.parse(await bodyText(init.body)) as Record<string, unknown>;
    sent.push({ command, args });
    const handler = handlers[command] ?? (() => ({ status: 400, value: `command ${command} is not available yet` }));
    const { status, value } = await handler(args);
    return new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
  };
}
