/** Whether a start at this location hash lands on the Library. */
export function startsOnLibrary(hash: string): boolean {
  const path = hash.replace(/^#/, '').split('?')[0] ?? '';
  return path === '' || path === '/' || path === '/library' || path.startsWith('/library/');
}
