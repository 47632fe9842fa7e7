// Wrappers of the library and notebook commands. Query and mutation wrappers are hooks; the
// `...Query` and `...Options` factories beside them are the same thing without React.
import { type QueryClient, queryOptions, useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { invoke } from './invoke';
import { dataPathKeys, documentKeys, notebookDocumentKeys, notebookKeys } from './keys';
import { type MutationCallbacks, withEffect } from './mutation';
import type { DataPaths, Document, ImportOutcome, Notebook } from './types';

export const listDocumentsQuery = () =>
  queryOptions({ queryKey: documentKeys.all, queryFn: () => invoke<Document[]>('list_documents') });

export function listDocuments() {
  return useQuery(listDocumentsQuery());
}

export function getDocument(id: string): Promise<Document> {
  return invoke('get_document', { id });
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

export function saveDocumentCover(id: string, png: Uint8Array): Promise<null> {
  return invoke('save_document_cover', { id, png: Array.from(png) });
}

/** Resolves with the stored lastOpenedAt. */
export function markDocumentOpened(id: string, notebookId: string): Promise<number> {
  return invoke('mark_document_opened', { id, notebookId });
}

export const removeDocumentOptions = (qc: QueryClient, callbacks: MutationCallbacks<null, string> = {}) =>
  withEffect(
    callbacks,
    () =>
      Promise.all([
        qc.invalidateQueries({ queryKey: documentKeys.all }),
        qc.invalidateQueries({ queryKey: notebookKeys.all }),
        qc.invalidateQueries({ queryKey: notebookDocumentKeys.all }),
      ]),
    (id) => invoke<null>('remove_document', { id }),
  );

export function removeDocument(callbacks?: MutationCallbacks<null, string>) {
  return useMutation(removeDocumentOptions(useQueryClient(), callbacks));
}

export const getDataPathsQuery = () =>
  queryOptions({
    queryKey: dataPathKeys,
    queryFn: () => invoke<DataPaths>('get_data_paths'),
    staleTime: Infinity,
  });

export function getDataPaths() {
  return useQuery(getDataPathsQuery());
}

/** The images folder, from the same cache entry as `getDataPaths`. */
export function imagesDir() {
  return useQuery({ ...getDataPathsQuery(), select: (paths) => paths.imagesDir });
}

export const listNotebooksQuery = () =>
  queryOptions({ queryKey: notebookKeys.all, queryFn: () => invoke<Notebook[]>('list_notebooks') });

export function listNotebooks() {
  return useQuery(listNotebooksQuery());
}

const invalidateNotebooks = (qc: QueryClient) => () => qc.invalidateQueries({ queryKey: notebookKeys.all });

export const createNotebookOptions = (qc: QueryClient, callbacks: MutationCallbacks<Notebook, string> = {}) =>
  withEffect(callbacks, invalidateNotebooks(qc), (title) => invoke<Notebook>('create_notebook', { title }));

export function createNotebook(callbacks?: MutationCallbacks<Notebook, string>) {
  return useMutation(createNotebookOptions(useQueryClient(), callbacks));
}

export interface NotebookRename {
  id: string;
  title: string;
}

export const renameNotebookOptions = (qc: QueryClient, callbacks: MutationCallbacks<null, NotebookRename> = {}) =>
  withEffect(callbacks, invalidateNotebooks(qc), (vars) => invoke<null>('rename_notebook', { ...vars }));

export function renameNotebook(callbacks?: MutationCallbacks<null, NotebookRename>) {
  return useMutation(renameNotebookOptions(useQueryClient(), callbacks));
}

export const deleteNotebookOptions = (qc: QueryClient, callbacks: MutationCallbacks<null, string> = {}) =>
  withEffect(callbacks, invalidateNotebooks(qc), (id) => invoke<null>('delete_notebook', { id }));

export function deleteNotebook(callbacks?: MutationCallbacks<null, string>) {
  return useMutation(deleteNotebookOptions(useQueryClient(), callbacks));
}

export const listNotebookDocumentsQuery = (notebookId: string) =>
  queryOptions({
    queryKey: notebookDocumentKeys.byNotebook(notebookId),
    queryFn: () => invoke<Document[]>('list_notebook_documents', { notebookId }),
  });

export function listNotebookDocuments(notebookId: string) {
  return useQuery(listNotebookDocumentsQuery(notebookId));
}

export const attachDocumentToNotebookOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: MutationCallbacks<null, string> = {},
) =>
  withEffect(
    callbacks,
    () => qc.invalidateQueries({ queryKey: notebookDocumentKeys.byNotebook(notebookId) }),
    (documentId) => invoke<null>('attach_document_to_notebook', { notebookId, documentId }),
  );

export function attachDocumentToNotebook(notebookId: string, callbacks?: MutationCallbacks<null, string>) {
  return useMutation(attachDocumentToNotebookOptions(useQueryClient(), notebookId, callbacks));
}

export const detachDocumentFromNotebookOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: MutationCallbacks<null, string> = {},
) =>
  withEffect(
    callbacks,
    () => qc.invalidateQueries({ queryKey: notebookDocumentKeys.byNotebook(notebookId) }),
    (documentId) => invoke<null>('detach_document_from_notebook', { notebookId, documentId }),
  );

export function detachDocumentFromNotebook(notebookId: string, callbacks?: MutationCallbacks<null, string>) {
  return useMutation(detachDocumentFromNotebookOptions(useQueryClient(), notebookId, callbacks));
}
