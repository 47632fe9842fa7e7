// Wrappers of the library and notebook commands.
import { type QueryClient, queryOptions, useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useMemo } from 'react';
import { invoke, SerialisedArgs } from './invoke';
import { dataPathKeys, documentKeys, notebookKeys } from './keys';
import { type MutationCallbacks, mutationWith, refresh } from './mutation';
import type { DataPaths, Document, ImportOutcome, Notebook } from './types';

export function listDocuments(): Promise<Document[]> {
  return invoke('list_documents');
}

export const listDocumentsQuery = () => queryOptions({ queryKey: documentKeys.all, queryFn: listDocuments });

export function useListDocuments() {
  return useQuery(listDocumentsQuery());
}

/**
 * Fetches the library and every notebook's document list again, where a document's title, authors
 * and cover also show; for a caller that changed documents through several commands in a row.
 */
export async function refreshDocuments(qc: QueryClient): Promise<void> {
  const notebookDocuments = qc
    .getQueryCache()
    .findAll({ queryKey: notebookKeys.all })
    .map((query) => query.queryKey)
    .filter((key) => key.length === 3 && key[2] === 'documents');
  await refresh(qc, [documentKeys.all, ...notebookDocuments]);
}

export function useRefreshDocuments(): () => Promise<void> {
  const qc = useQueryClient();
  return useCallback(() => refreshDocuments(qc), [qc]);
}

export function getDocument(id: string): Promise<Document> {
  return invoke('get_document', { id });
}

/** The library list as shown, and one document of it replaced by its stored record. */
export function useLibraryCache() {
  const qc = useQueryClient();
  return useMemo(
    () => ({
      shown: () => qc.ensureQueryData(listDocumentsQuery()),
      reloadOne: async (id: string) => {
        const updated = await getDocument(id);
        qc.setQueryData<Document[]>(documentKeys.all, (list) => list?.map((d) => (d.id === id ? updated : d)));
      },
    }),
    [qc],
  );
}

export function importDocuments(paths: string[]): Promise<ImportOutcome[]> {
  return invoke('import_documents', { paths });
}

export interface DocumentMeta {
  id: string;
  title?: string | null;
  authors?: string | null;
  pageCount?: number | null;
}

export function updateDocumentMeta(meta: DocumentMeta): Promise<null> {
  return invoke('update_document_meta', { ...meta });
}

export const updateDocumentMetaOptions = (qc: QueryClient, callbacks: MutationCallbacks<null, DocumentMeta> = {}) =>
  mutationWith(qc, callbacks, { refresh: () => [documentKeys.all] }, updateDocumentMeta);

export function useUpdateDocumentMeta(callbacks?: MutationCallbacks<null, DocumentMeta>) {
  return useMutation(updateDocumentMetaOptions(useQueryClient(), callbacks));
}

/** The bytes go as a JSON array of numbers, written directly: an array of that many boxed numbers is slow to build. */
export function saveDocumentCover(id: string, png: Uint8Array): Promise<null> {
  const args = `{"id":${JSON.stringify(id)},"png":[${png.join(',')}]}`;
  return invoke('save_document_cover', new SerialisedArgs([new TextEncoder().encode(args)]));
}

/** Resolves with the stored lastOpenedAt. */
export function markDocumentOpened(id: string, notebookId: string): Promise<number> {
  return invoke('mark_document_opened', { id, notebookId });
}

export function removeDocument(id: string): Promise<null> {
  return invoke('remove_document', { id });
}

/** A removed document leaves the library, every notebook's shelf and counts, and its cards' sources. */
export const removeDocumentOptions = (qc: QueryClient, callbacks: MutationCallbacks<null, string> = {}) =>
  mutationWith(qc, callbacks, { refresh: () => [documentKeys.all, notebookKeys.all] }, removeDocument);

export function useRemoveDocument(callbacks?: MutationCallbacks<null, string>) {
  return useMutation(removeDocumentOptions(useQueryClient(), callbacks));
}

export function getDataPaths(): Promise<DataPaths> {
  return invoke('get_data_paths');
}

export const getDataPathsQuery = () =>
  queryOptions({ queryKey: dataPathKeys.all, queryFn: getDataPaths, staleTime: Infinity });

export function useGetDataPaths() {
  return useQuery(getDataPathsQuery());
}

/** The images folder, from the same cache entry as `useGetDataPaths`. */
export function useImagesDir() {
  return useQuery({ ...getDataPathsQuery(), select: (paths) => paths.imagesDir });
}

export function listNotebooks(): Promise<Notebook[]> {
  return invoke('list_notebooks');
}

export const listNotebooksQuery = () => queryOptions({ queryKey: notebookKeys.list(), queryFn: listNotebooks });

export function useListNotebooks() {
  return useQuery(listNotebooksQuery());
}

const notebookList = () => [notebookKeys.list()];

export function createNotebook(title: string): Promise<Notebook> {
  return invoke('create_notebook', { title });
}

export const createNotebookOptions = (qc: QueryClient, callbacks: MutationCallbacks<Notebook, string> = {}) =>
  mutationWith(qc, callbacks, { refresh: notebookList }, createNotebook);

export function useCreateNotebook(callbacks?: MutationCallbacks<Notebook, string>) {
  return useMutation(createNotebookOptions(useQueryClient(), callbacks));
}

export interface NotebookRename {
  id: string;
  title: string;
}

export function renameNotebook(rename: NotebookRename): Promise<null> {
  return invoke('rename_notebook', { ...rename });
}

export const renameNotebookOptions = (qc: QueryClient, callbacks: MutationCallbacks<null, NotebookRename> = {}) =>
  mutationWith(qc, callbacks, { refresh: notebookList }, renameNotebook);

export function useRenameNotebook(callbacks?: MutationCallbacks<null, NotebookRename>) {
  return useMutation(renameNotebookOptions(useQueryClient(), callbacks));
}

export function deleteNotebook(id: string): Promise<null> {
  return invoke('delete_notebook', { id });
}

export const deleteNotebookOptions = (qc: QueryClient, callbacks: MutationCallbacks<null, string> = {}) =>
  mutationWith(qc, callbacks, { refresh: notebookList }, deleteNotebook);

export function useDeleteNotebook(callbacks?: MutationCallbacks<null, string>) {
  return useMutation(deleteNotebookOptions(useQueryClient(), callbacks));
}

export function listNotebookDocuments(notebookId: string): Promise<Document[]> {
  return invoke('list_notebook_documents', { notebookId });
}

export const listNotebookDocumentsQuery = (notebookId: string) =>
  queryOptions({ queryKey: notebookKeys.documents(notebookId), queryFn: () => listNotebookDocuments(notebookId) });

export function useListNotebookDocuments(notebookId: string) {
  return useQuery(listNotebookDocumentsQuery(notebookId));
}

export function attachDocumentToNotebook(notebookId: string, documentId: string): Promise<null> {
  return invoke('attach_document_to_notebook', { notebookId, documentId });
}

export const attachDocumentToNotebookOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: MutationCallbacks<null, string> = {},
) =>
  mutationWith(qc, callbacks, { refresh: () => [notebookKeys.documents(notebookId)] }, (documentId) =>
    attachDocumentToNotebook(notebookId, documentId),
  );

export function useAttachDocumentToNotebook(notebookId: string, callbacks?: MutationCallbacks<null, string>) {
  return useMutation(attachDocumentToNotebookOptions(useQueryClient(), notebookId, callbacks));
}

export function detachDocumentFromNotebook(notebookId: string, documentId: string): Promise<null> {
  return invoke('detach_document_from_notebook', { notebookId, documentId });
}

export const detachDocumentFromNotebookOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: MutationCallbacks<null, string> = {},
) =>
  mutationWith(qc, callbacks, { refresh: () => [notebookKeys.documents(notebookId)] }, (documentId) =>
    detachDocumentFromNotebook(notebookId, documentId),
  );

export function useDetachDocumentFromNotebook(notebookId: string, callbacks?: MutationCallbacks<null, string>) {
  return useMutation(detachDocumentFromNotebookOptions(useQueryClient(), notebookId, callbacks));
}
