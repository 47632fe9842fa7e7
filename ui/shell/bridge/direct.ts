// Typed calls of the commands that screens use without a cache entry of the bridge's own.
import { normalizeExcerptText } from '../../kit/model/excerptText';
import { invoke } from './invoke';
import type { Notebook, SearchHit, SystemVoice, Translation } from './types';

/** The notebook in which a document opens. */
export function resolveDocumentNotebook(documentId: string): Promise<Notebook> {
  return invoke('resolve_document_notebook', { documentId });
}

/** Card search; without a limit the command's default applies. */
export function searchCards(query: string, limit?: number): Promise<SearchHit[]> {
  return invoke('search_cards', { query, limit });
}

export function exportBackup(dest: string): Promise<null> {
  return invoke('export_backup', { dest });
}

export function importBackup(src: string): Promise<null> {
  return invoke('import_backup', { src });
}

export function exportNotebookMarkdown(notebookId: string, dest: string): Promise<null> {
  return invoke('export_notebook_markdown', { notebookId, dest });
}

/** Translates a selection, normalised as an excerpt first. */
export function translateText(text: string, targetLanguage: string): Promise<Translation> {
  return invoke('translate_text', { text: normalizeExcerptText(text), targetLanguage });
}

export function listSystemVoices(): Promise<SystemVoice[]> {
  return invoke('list_system_voices');
}

/** WAV audio of the text spoken by a system voice. */
export function synthesizeSystemSpeech(text: string, voice: string, rate: number): Promise<ArrayBuffer> {
  return invoke('synthesize_system_speech', { text, voice, rate });
}

/** MP3 audio of the text from the web speech service. */
export function synthesizeSpeech(text: string, language: string): Promise<ArrayBuffer> {
  return invoke('synthesize_speech', { text, language });
}
