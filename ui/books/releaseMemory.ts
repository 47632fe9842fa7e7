/** What the desktop window adds to the page (absent in a plain browser). */
interface WindowHooks {
  /**
   * A moment after the call, collects the page's heap, drops the engine's caches and returns the
   * allocators' free memory.
   */
  kestrovanReleaseMemory?: () => void;
}

/**
 * Asks the desktop window to give back what a closed book left: the engine keeps its caches and
 * free pages until the system runs short of memory. Calls close together are served by one release.
 */
export function releaseClosedBookMemory() {
  (globalThis as WindowHooks).kestrovanReleaseMemory?.();
}
