// Wrappers of the assistant, model settings and source-index commands.
import { type QueryClient, queryOptions, useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { invoke } from './invoke';
import { llmKeys } from './keys';
import { type MutationCallbacks, withEffect } from './mutation';
import type {
  ChapterBinding,
  ChapterSummaryRequest,
  ChatMessage,
  ChatThread,
  Coverage,
  GroundedQuestion,
  LlmSettingsPatch,
  LlmSettingsView,
  ModelInfo,
  SelectionQuestion,
  SourceIndex,
} from './types';

export const llmSettingsQuery = () =>
  queryOptions({
    queryKey: llmKeys.settings,
    queryFn: () => invoke<LlmSettingsView>('llm_settings'),
    staleTime: Infinity,
  });

export function llmSettings() {
  return useQuery(llmSettingsQuery());
}

export const saveLlmSettingsOptions = (
  qc: QueryClient,
  callbacks: MutationCallbacks<LlmSettingsView, LlmSettingsPatch> = {},
) =>
  withEffect(
    callbacks,
    (view) => {
      qc.setQueryData(llmKeys.settings, view);
      void qc.invalidateQueries({ queryKey: llmKeys.models });
      void qc.invalidateQueries({ queryKey: llmKeys.allCoverage });
      void qc.invalidateQueries({ queryKey: llmKeys.allSources });
    },
    (patch) => invoke<LlmSettingsView>('save_llm_settings', { patch }),
  );

export function saveLlmSettings(callbacks?: MutationCallbacks<LlmSettingsView, LlmSettingsPatch>) {
  return useMutation(saveLlmSettingsOptions(useQueryClient(), callbacks));
}

/** The service's models for a preset; an empty or absent preset asks for the one in use. */
export function llmModels(preset?: string | null): Promise<ModelInfo[]> {
  return invoke('llm_models', { preset: preset ? preset : null });
}

export function llmAsk(question: GroundedQuestion): Promise<ChatMessage> {
  return invoke('llm_ask', { question });
}

export function summarizeChapter(request: ChapterSummaryRequest): Promise<ChatMessage> {
  return invoke('summarize_chapter', { request });
}

/** Resolves with the whole answer. */
export function llmExplain(question: SelectionQuestion): Promise<string> {
  return invoke('llm_explain', { question });
}

export function llmCancel(requestId: string): Promise<null> {
  return invoke('llm_cancel', { requestId });
}

export const listChatThreadsQuery = (notebookId: string) =>
  queryOptions({
    queryKey: llmKeys.threads(notebookId),
    queryFn: () => invoke<ChatThread[]>('list_chat_threads', { notebookId }),
  });

export function listChatThreads(notebookId: string) {
  return useQuery(listChatThreadsQuery(notebookId));
}

export const listChatMessagesQuery = (threadId: string | null) =>
  queryOptions({
    queryKey: llmKeys.messages(threadId ?? ''),
    queryFn: () => invoke<ChatMessage[]>('list_chat_messages', { threadId }),
    enabled: threadId !== null,
  });

export function listChatMessages(threadId: string | null) {
  return useQuery(listChatMessagesQuery(threadId));
}

export interface NewChatThread {
  notebookId: string;
  documentId: string;
  chapter?: ChapterBinding | null;
}

export function createChatThread(thread: NewChatThread): Promise<ChatThread> {
  return invoke('create_chat_thread', { ...thread });
}

export function deleteChatThread(threadId: string): Promise<null> {
  return invoke('delete_chat_thread', { threadId });
}

export const embeddingCoverageQuery = (documentIds: readonly string[], enabled = true) =>
  queryOptions({
    queryKey: llmKeys.coverage(documentIds),
    queryFn: () => invoke<Coverage>('embedding_coverage', { documentIds: [...documentIds] }),
    enabled: enabled && documentIds.length > 0,
    refetchOnMount: 'always',
  });

export function embeddingCoverage(documentIds: readonly string[], enabled = true) {
  return useQuery(embeddingCoverageQuery(documentIds, enabled));
}

/** Resolves with the final coverage; progress arrives through `onEmbedProgress`. */
export function embedDocuments(requestId: string, documentIds: string[]): Promise<Coverage> {
  return invoke('embed_documents', { requestId, documentIds });
}

export function sourceIndexStates(documentIds: readonly string[]): Promise<SourceIndex[]> {
  return invoke('source_index_states', { documentIds: [...documentIds] });
}

export const sourceIndexStatesQuery = (documentIds: readonly string[]) =>
  queryOptions({
    queryKey: llmKeys.sources(documentIds),
    queryFn: () => sourceIndexStates(documentIds),
    enabled: documentIds.length > 0,
    refetchOnMount: 'always',
  });

/** The hook form of `sourceIndexStates`. */
export function useSourceIndexStates(documentIds: readonly string[]) {
  return useQuery(sourceIndexStatesQuery(documentIds));
}

export function clearSourceIndex(documentId: string): Promise<null> {
  return invoke('clear_source_index', { documentId });
}
