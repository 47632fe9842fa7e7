const LEGACY_PREFIX = 'orvandel';
const PREFIX = 'kestrovan';
const LEGACY_KEY = /^orvandel[.:]/;

/**
 * Moves preference keys left under the former prefix to the current one and returns how many
 * values were copied. A value already under the new key wins and the old one is dropped. The old
 * key goes only after its value is readable under the new key: a key whose copy fails stays where
 * it is, and the move goes on with the next key.
 */
export function migrateLegacyStorageKeys(storage: Storage): number {
  const legacy: string[] = [];
  for (let i = 0; i < storage.length; i += 1) {
    const key = storage.key(i);
    if (key !== null && LEGACY_KEY.test(key)) legacy.push(key);
  }
  let copied = 0;
  for (const oldKey of legacy) {
    const newKey = PREFIX + oldKey.slice(LEGACY_PREFIX.length);
    try {
      const value = storage.getItem(oldKey);
      if (value !== null && storage.getItem(newKey) === null) {
        storage.setItem(newKey, value);
        if (storage.getItem(newKey) !== value) throw new Error(`${newKey} did not keep its value`);
        copied += 1;
      }
      storage.removeItem(oldKey);
    } catch (error) {
      console.warn(`could not move the preference ${oldKey}; it stays under the former name`, error);
    }
  }
  return copied;
}
