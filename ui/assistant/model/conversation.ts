import type { Chapter, ChapterBinding, ChatThread, LlmSettingsView } from '../../shell/bridge/types';

/** The assistant is on and has a chat model. */
export function isConfigured(settings: Pick<LlmSettingsView, 'enabled' | 'chatModel'>): boolean {
  return settings.enabled && settings.chatModel !== '';
}

/** The chapter a conversation is bound to, when it has one with both ends. */
export function activeBinding(thread: ChatThread | null): ChapterBinding | null {
  if (!thread?.chapter || thread.chapterStart === null || thread.chapterEnd === null) return null;
  return { title: thread.chapter, unitStart: thread.chapterStart, unitEnd: thread.chapterEnd };
}

export function chosenBinding(chapter: Chapter | null): ChapterBinding | null {
  return chapter ? { title: chapter.heading, unitStart: chapter.pageStart, unitEnd: chapter.pageEnd } : null;
}

/** What the next question is about: the conversation's chapter, else the chosen one; null is the whole book. */
export function scopeLabel(active: ChatThread | null, chosen: Chapter | null): string | null {
  return active ? active.chapter : (chosen?.heading ?? null);
}
