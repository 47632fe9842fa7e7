// Wrappers of the assistant, model settings and source-index commands.
import { type QueryClient, queryOptions, useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { invoke } from './invoke';
import { llmKeys, notebookKeys } from './keys';
import { type MutationCallbacks, mutationWith, refresh } from './mutation';
import type {
  ChapterBinding,
  ChapterSummaryRequest,
  ChatMessage,
  ChatThread,
  Coverage,
  EmbedRun,
  GroundedQuestion,
  LlmSettingsPatch,
  LlmSettingsView,
  ModelInfo,
  SelectionQuestion,
  SourceIndex,
} from './types';

export function llmSettings(): Promise<LlmSettingsView> {
  return invoke('llm_settings');
}

export const llmSettingsQuery = () => queryOptions({ queryKey: llmKeys.settings, queryFn: llmSettings, staleTime: Infinity });

export function useLlmSettings() {
  return useQuery(llmSettingsQuery());
}

export function saveLlmSettings(patch: LlmSettingsPatch): Promise<LlmSettingsView> {
  return invoke('save_llm_settings', { patch });
}

/** Coverage and source states depend on the embedding model in use. */
export const saveLlmSettingsOptions = (
  qc: QueryClient,
  callbacks: MutationCallbacks<LlmSettingsView, LlmSettingsPatch> = {},
) =>
  mutationWith(
    qc,
    callbacks,
    {
      write: (view) => qc.setQueryData(llmKeys.settings, view),
      refresh: () => [llmKeys.allCoverage, llmKeys.allSources],
      background: [llmKeys.models],
    },
    saveLlmSettings,
  );

export function useSaveLlmSettings(callbacks?: MutationCallbacks<LlmSettingsView, LlmSettingsPatch>) {
  return useMutation(saveLlmSettingsOptions(useQueryClient(), callbacks));
}

/** The service's models for a preset; an empty or absent preset asks for the one in use. */
export function llmModels(preset?: string | null): Promise<ModelInfo[]> {
  return invoke('llm_models', { preset: preset ? preset : null });
}

/** One preset's model list; never retried, and refetched after every settings save. */
export const llmModelsQuery = (preset: string, enabled = true) =>
  queryOptions({
    queryKey: [...llmKeys.models, preset] as const,
    queryFn: () => llmModels(preset),
    enabled,
    retry: false,
    staleTime: Infinity,
  });

export function useLlmModels(preset: string, enabled = true) {
  return useQuery(llmModelsQuery(preset, enabled));
}

export function llmAsk(question: GroundedQuestion): Promise<ChatMessage> {
  return invoke('llm_ask', { question });
}

/** Resolves with the stored answer, or null when the summary was stopped before its first word (nothing stored). */
export function summarizeChapter(request: ChapterSummaryRequest): Promise<ChatMessage | null> {
  return invoke('summarize_chapter', { request });
}

/** Resolves with the whole answer. */
export function llmExplain(question: SelectionQuestion): Promise<string> {
  return invoke('llm_explain', { question });
}

export function llmCancel(requestId: string): Promise<null> {
  return invoke('llm_cancel', { requestId });
}

export function listChatThreads(notebookId: string): Promise<ChatThread[]> {
  return invoke('list_chat_threads', { notebookId });
}

export const listChatThreadsQuery = (notebookId: string) =>
  queryOptions({ queryKey: notebookKeys.chatThreads(notebookId), queryFn: () => listChatThreads(notebookId) });

export function useListChatThreads(notebookId: string) {
  return useQuery(listChatThreadsQuery(notebookId));
}

/** Only called with a thread: the query below stays disabled without one. */
export function listChatMessages(threadId: string | null): Promise<ChatMessage[]> {
  return invoke('list_chat_messages', { threadId });
}

export const listChatMessagesQuery = (threadId: string | null) =>
  queryOptions({
    queryKey: llmKeys.messages(threadId ?? ''),
    queryFn: () => listChatMessages(threadId),
    enabled: threadId !== null,
  });

export function useListChatMessages(threadId: string | null) {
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

/** A new conversation goes first in its notebook's list at once, so it can be shown before a refetch. */
export const createChatThreadOptions = (qc: QueryClient, callbacks: MutationCallbacks<ChatThread, NewChatThread> = {}) =>
  mutationWith(
    qc,
    callbacks,
    { write: (thread) => qc.setQueryData<ChatThread[]>(notebookKeys.chatThreads(thread.notebookId), (list) => [thread, ...(list ?? [])]) },
    createChatThread,
  );

export function useCreateChatThread(callbacks?: MutationCallbacks<ChatThread, NewChatThread>) {
  return useMutation(createChatThreadOptions(useQueryClient(), callbacks));
}

/** A deleted conversation leaves its notebook's list at once, then the list is fetched again. */
export const deleteChatThreadOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: MutationCallbacks<null, string> = {},
) =>
  mutationWith(
    qc,
    callbacks,
    {
      write: (_, threadId) =>
        qc.setQueryData<ChatThread[]>(notebookKeys.chatThreads(notebookId), (list) => list?.filter((t) => t.id !== threadId)),
      refresh: () => [notebookKeys.chatThreads(notebookId)],
    },
    deleteChatThread,
  );

export function useDeleteChatThread(notebookId: string, callbacks?: MutationCallbacks<null, string>) {
  return useMutation(deleteChatThreadOptions(useQueryClient(), notebookId, callbacks));
}

/** After a question or a summary, answered or not (the core stores the question either way). */
export function refreshConversation(qc: QueryClient, notebookId: string, threadId: string): Promise<void> {
  return refresh(qc, [notebookKeys.chatThreads(notebookId), llmKeys.messages(threadId)]);
}

export function embeddingCoverage(documentIds: readonly string[]): Promise<Coverage> {
  return invoke('embedding_coverage', { documentIds: [...documentIds] });
}

export const embeddingCoverageQuery = (documentIds: readonly string[], enabled = true) =>
  queryOptions({
    queryKey: llmKeys.coverage(documentIds),
    queryFn: () => embeddingCoverage(documentIds),
    enabled: enabled && documentIds.length > 0,
    refetchOnMount: 'always',
  });

export function useEmbeddingCoverage(documentIds: readonly string[], enabled = true) {
  return useQuery(embeddingCoverageQuery(documentIds, enabled));
}

/** Resolves with the final coverage; progress arrives through `onEmbedProgress`. */
export function embedDocuments(requestId: string, documentIds: string[]): Promise<EmbedRun> {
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

export function useSourceIndexStates(documentIds: readonly string[]) {
  return useQuery(sourceIndexStatesQuery(documentIds));
}

export function clearSourceIndex(documentId: string): Promise<null> {
  return invoke('clear_source_index', { documentId });
}
