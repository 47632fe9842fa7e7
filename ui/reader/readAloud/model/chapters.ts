export interface ChapterRange {
  heading: string;
  pageStart: number;
  pageEnd: number;
}

/** The last chapter starting at or before `unit`, walking the list in order. */
export function currentChapter<T extends ChapterRange>(chapters: readonly T[], unit: number): T | null {
  let found: T | null = null;
  for (const chapter of chapters) {
    if (chapter.pageStart > unit) break;
    found = chapter;
  }
  return found;
}
