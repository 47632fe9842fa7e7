import { useEffect, useState } from 'react';

/** A piece of canvas state that belongs to one notebook: it goes back to `initial` when the notebook changes. */
export function useNotebookScoped<T>(notebookId: string, initial: T) {
  const [value, setValue] = useState<T>(initial);
  useEffect(() => setValue(initial), [notebookId, initial]);
  return [value, setValue] as const;
}
