import { assetUrl } from '../shell/bridge/invoke';

async function fetchStored(filePath: string): Promise<Response> {
  const response = await fetch(assetUrl(filePath));
  if (!response.ok) throw new Error(`could not load ${filePath}: HTTP ${response.status}`);
  return response;
}

/** The bytes of a stored file; a failed load rejects with its status. */
export async function fetchAsset(filePath: string): Promise<Blob> {
  return (await fetchStored(filePath)).blob();
}

/** `fetchAsset` as a byte array, for a caller that reads the bytes itself. */
export async function fetchAssetBytes(filePath: string): Promise<Uint8Array<ArrayBuffer>> {
  return new Uint8Array(await (await fetchStored(filePath)).arrayBuffer());
}
