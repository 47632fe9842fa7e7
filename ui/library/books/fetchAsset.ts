import { assetUrl } from '../../shell/bridge/invoke';

/** The bytes of a stored file; a failed load rejects with its status. */
export async function fetchAsset(filePath: string): Promise<Blob> {
  const response = await fetch(assetUrl(filePath));
  if (!response.ok) throw new Error(`could not load ${filePath}: HTTP ${response.status}`);
  return response.blob();
}
