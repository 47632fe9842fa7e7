/** The text of a body handed to a stubbed `fetch`, whichever form the bridge gave it. */
export async function bodyText(body: BodyInit | null | undefined): Promise<string> {
  if (body instanceof Blob) return body.text();
  if (body instanceof ArrayBuffer) return new TextDecoder().decode(body);
  return String(body);
}
