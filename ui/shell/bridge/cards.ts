// Wrappers of the card, link, tag and canvas-view commands. Hooks take the notebook id when
// they are created; the mutation then takes only the rest.
import { type QueryClient, queryOptions, useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { normalizeExcerptText } from '../../kit/model/excerptText';
import { invoke } from './invoke';
import { canvasViewKeys, cardKeys, notebookKeys, tagKeys } from './keys';
import { type MutationCallbacks, withEffect } from './mutation';
import { type OptimisticCallbacks, optimisticCardPatch } from './optimistic';
import type { CanvasView, CanvasViewInput, Card, CardLink, CardPlacementInput, CardTag, Tag } from './types';

const invalidateCards = (qc: QueryClient, notebookId: string) => () => {
  void qc.invalidateQueries({ queryKey: cardKeys.byNotebook(notebookId) });
};

const invalidateCardsAndNotebooks = (qc: QueryClient, notebookId: string) => () =>
  Promise.all([
    qc.invalidateQueries({ queryKey: cardKeys.byNotebook(notebookId) }),
    qc.invalidateQueries({ queryKey: notebookKeys.all }),
  ]);

export const listCardsQuery = (notebookId: string) =>
  queryOptions({
    queryKey: cardKeys.byNotebook(notebookId),
    queryFn: () => invoke<Card[]>('list_cards', { notebookId }),
  });

export function listCards(notebookId: string) {
  return useQuery(listCardsQuery(notebookId));
}

export interface NewExcerpt {
  notebookId: string;
  documentId?: string | null;
  /** The anchor object; sent as its JSON text. */
  anchor?: object | null;
  /** Sent normalised; left out when empty. */
  excerptText?: string | null;
  excerptImage?: string | null;
  noteMd?: string | null;
  displayTitle?: string | null;
  color: string;
}

/** The argument object of `create_excerpt` for a new excerpt. */
export function excerptArgs({ anchor, excerptText, ...rest }: NewExcerpt): Record<string, unknown> {
  const args: Record<string, unknown> = { ...rest };
  if (excerptText) args.excerptText = normalizeExcerptText(excerptText);
  if (anchor) args.anchor = JSON.stringify(anchor);
  return args;
}

export const createExcerptOptions = (qc: QueryClient, callbacks: MutationCallbacks<Card, NewExcerpt> = {}) =>
  withEffect(
    callbacks,
    (card) => invalidateCardsAndNotebooks(qc, card.notebookId)(),
    (excerpt) => invoke<Card>('create_excerpt', excerptArgs(excerpt)),
  );

export function createExcerpt(callbacks?: MutationCallbacks<Card, NewExcerpt>) {
  return useMutation(createExcerptOptions(useQueryClient(), callbacks));
}

export interface CardUpdate {
  id: string;
  displayTitle?: string | null;
  noteMd?: string | null;
  color?: string | null;
  excerptText?: string | null;
  inInbox?: boolean | null;
}

export const updateCardOptions = (qc: QueryClient, notebookId: string, callbacks: MutationCallbacks<Card, CardUpdate> = {}) =>
  withEffect(callbacks, invalidateCards(qc, notebookId), (update) => invoke<Card>('update_card', { ...update }));

export function updateCard(notebookId: string, callbacks?: MutationCallbacks<Card, CardUpdate>) {
  return useMutation(updateCardOptions(useQueryClient(), notebookId, callbacks));
}

export const deleteCardOptions = (qc: QueryClient, notebookId: string, callbacks: MutationCallbacks<null, string> = {}) =>
  withEffect(callbacks, invalidateCardsAndNotebooks(qc, notebookId), (id) => invoke<null>('delete_card', { id }));

export function deleteCard(notebookId: string, callbacks?: MutationCallbacks<null, string>) {
  return useMutation(deleteCardOptions(useQueryClient(), notebookId, callbacks));
}

export interface CardRestore {
  id: string;
  childIds: string[];
}

export const restoreCardOptions = (qc: QueryClient, notebookId: string, callbacks: MutationCallbacks<null, CardRestore> = {}) =>
  withEffect(callbacks, invalidateCardsAndNotebooks(qc, notebookId), (vars) => invoke<null>('restore_card', { ...vars }));

export function restoreCard(notebookId: string, callbacks?: MutationCallbacks<null, CardRestore>) {
  return useMutation(restoreCardOptions(useQueryClient(), notebookId, callbacks));
}

export interface CardMove {
  id: string;
  parentCardId: string | null;
  sortOrder: number;
  x?: number | null;
  y?: number | null;
}

export const reparentCardOptions = (qc: QueryClient, notebookId: string, callbacks: OptimisticCallbacks<CardMove> = {}) =>
  optimisticCardPatch(
    qc,
    notebookId,
    (v) => ({ id: v.id, parentCardId: v.parentCardId, sortOrder: v.sortOrder, posX: v.x ?? null, posY: v.y ?? null }),
    callbacks,
    (v) =>
      invoke<null>('reparent_card', { id: v.id, parentCardId: v.parentCardId, sortOrder: v.sortOrder, x: v.x, y: v.y }),
  );

export function reparentCard(notebookId: string, callbacks?: OptimisticCallbacks<CardMove>) {
  return useMutation(reparentCardOptions(useQueryClient(), notebookId, callbacks));
}

export interface CardCollapse {
  id: string;
  collapsed: boolean;
}

export const setCardCollapsedOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: MutationCallbacks<null, CardCollapse> = {},
) => withEffect(callbacks, invalidateCards(qc, notebookId), (vars) => invoke<null>('set_card_collapsed', { ...vars }));

export function setCardCollapsed(notebookId: string, callbacks?: MutationCallbacks<null, CardCollapse>) {
  return useMutation(setCardCollapsedOptions(useQueryClient(), notebookId, callbacks));
}

export interface NewCardGroup {
  title: string;
  x: number;
  y: number;
  members: CardPlacementInput[];
}

export const createCardGroupOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: MutationCallbacks<Card, NewCardGroup> = {},
) =>
  withEffect(callbacks, invalidateCardsAndNotebooks(qc, notebookId), (group) =>
    invoke<Card>('create_card_group', { notebookId, ...group }),
  );

export function createCardGroup(notebookId: string, callbacks?: MutationCallbacks<Card, NewCardGroup>) {
  return useMutation(createCardGroupOptions(useQueryClient(), notebookId, callbacks));
}

export interface CardGroupSwitch {
  id: string;
  active: boolean;
  members: CardPlacementInput[];
}

export const setCardGroupActiveOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: MutationCallbacks<null, CardGroupSwitch> = {},
) =>
  withEffect(callbacks, invalidateCardsAndNotebooks(qc, notebookId), (vars) =>
    invoke<null>('set_card_group_active', { ...vars }),
  );

export function setCardGroupActive(notebookId: string, callbacks?: MutationCallbacks<null, CardGroupSwitch>) {
  return useMutation(setCardGroupActiveOptions(useQueryClient(), notebookId, callbacks));
}

export const setCardPlacementsOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: MutationCallbacks<null, CardPlacementInput[]> = {},
) =>
  withEffect(callbacks, invalidateCardsAndNotebooks(qc, notebookId), (members) =>
    invoke<null>('set_card_placements', { notebookId, members }),
  );

export function setCardPlacements(notebookId: string, callbacks?: MutationCallbacks<null, CardPlacementInput[]>) {
  return useMutation(setCardPlacementsOptions(useQueryClient(), notebookId, callbacks));
}

export interface CardPosition {
  id: string;
  x?: number | null;
  y?: number | null;
}

export const setCardPositionOptions = (qc: QueryClient, notebookId: string, callbacks: OptimisticCallbacks<CardPosition> = {}) =>
  optimisticCardPatch(
    qc,
    notebookId,
    (v) => ({ id: v.id, posX: v.x ?? null, posY: v.y ?? null }),
    callbacks,
    (v) => invoke<null>('set_card_position', { id: v.id, x: v.x, y: v.y }),
  );

export function setCardPosition(notebookId: string, callbacks?: OptimisticCallbacks<CardPosition>) {
  return useMutation(setCardPositionOptions(useQueryClient(), notebookId, callbacks));
}

export interface FrameSize {
  id: string;
  w?: number | null;
  h?: number | null;
}

export const setFrameSizeOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: Omit<OptimisticCallbacks<FrameSize>, 'onOptimistic'> = {},
) =>
  optimisticCardPatch(
    qc,
    notebookId,
    (v) => ({ id: v.id, frameW: v.w ?? null, frameH: v.h ?? null }),
    callbacks,
    (v) => invoke<null>('set_frame_size', { ...v }),
  );

export function setFrameSize(notebookId: string, callbacks?: Omit<OptimisticCallbacks<FrameSize>, 'onOptimistic'>) {
  return useMutation(setFrameSizeOptions(useQueryClient(), notebookId, callbacks));
}

export const tidyNotebookMapOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: MutationCallbacks<null, string | null> = {},
) =>
  withEffect(callbacks, invalidateCards(qc, notebookId), (rootCardId) =>
    invoke<null>('tidy_notebook_map', { notebookId, rootCardId }),
  );

export function tidyNotebookMap(notebookId: string, callbacks?: MutationCallbacks<null, string | null>) {
  return useMutation(tidyNotebookMapOptions(useQueryClient(), notebookId, callbacks));
}

export const listCardLinksQuery = (notebookId: string) =>
  queryOptions({
    queryKey: cardKeys.links(notebookId),
    queryFn: () => invoke<CardLink[]>('list_card_links', { notebookId }),
  });

export function listCardLinks(notebookId: string) {
  return useQuery(listCardLinksQuery(notebookId));
}

export interface NewCardLink {
  fromCardId: string;
  toCardId: string;
  label?: string | null;
}

const invalidateLinks = (qc: QueryClient, notebookId: string) => () =>
  qc.invalidateQueries({ queryKey: cardKeys.links(notebookId) });

export const addCardLinkOptions = (qc: QueryClient, notebookId: string, callbacks: MutationCallbacks<null, NewCardLink> = {}) =>
  withEffect(callbacks, invalidateLinks(qc, notebookId), (link) => invoke<null>('add_card_link', { ...link }));

export function addCardLink(notebookId: string, callbacks?: MutationCallbacks<null, NewCardLink>) {
  return useMutation(addCardLinkOptions(useQueryClient(), notebookId, callbacks));
}

export interface CardLinkEnds {
  fromCardId: string;
  toCardId: string;
}

export const removeCardLinkOptions = (qc: QueryClient, notebookId: string, callbacks: MutationCallbacks<null, CardLinkEnds> = {}) =>
  withEffect(callbacks, invalidateLinks(qc, notebookId), (link) => invoke<null>('remove_card_link', { ...link }));

export function removeCardLink(notebookId: string, callbacks?: MutationCallbacks<null, CardLinkEnds>) {
  return useMutation(removeCardLinkOptions(useQueryClient(), notebookId, callbacks));
}

export const listNotebookTagsQuery = (notebookId: string) =>
  queryOptions({
    queryKey: tagKeys.byNotebook(notebookId),
    queryFn: () => invoke<CardTag[]>('list_notebook_tags', { notebookId }),
  });

export function listNotebookTags(notebookId: string) {
  return useQuery(listNotebookTagsQuery(notebookId));
}

const invalidateTags = (qc: QueryClient, notebookId: string) => () => {
  void qc.invalidateQueries({ queryKey: tagKeys.byNotebook(notebookId) });
};

export interface CardTagging {
  cardId: string;
  name: string;
}

export const tagCardOptions = (qc: QueryClient, notebookId: string, callbacks: MutationCallbacks<Tag, CardTagging> = {}) =>
  withEffect(callbacks, invalidateTags(qc, notebookId), (vars) => invoke<Tag>('tag_card', { ...vars }));

export function tagCard(notebookId: string, callbacks?: MutationCallbacks<Tag, CardTagging>) {
  return useMutation(tagCardOptions(useQueryClient(), notebookId, callbacks));
}

export interface CardUntagging {
  cardId: string;
  tagId: string;
}

export const untagCardOptions = (qc: QueryClient, notebookId: string, callbacks: MutationCallbacks<null, CardUntagging> = {}) =>
  withEffect(callbacks, invalidateTags(qc, notebookId), (vars) => invoke<null>('untag_card', { ...vars }));

export function untagCard(notebookId: string, callbacks?: MutationCallbacks<null, CardUntagging>) {
  return useMutation(untagCardOptions(useQueryClient(), notebookId, callbacks));
}

export const listCanvasViewsQuery = (notebookId: string) =>
  queryOptions({
    queryKey: canvasViewKeys.byNotebook(notebookId),
    queryFn: () => invoke<CanvasView[]>('list_canvas_views', { notebookId }),
  });

export function listCanvasViews(notebookId: string) {
  return useQuery(listCanvasViewsQuery(notebookId));
}

const invalidateViews = (qc: QueryClient, notebookId: string) => () =>
  qc.invalidateQueries({ queryKey: canvasViewKeys.byNotebook(notebookId) });

export const createCanvasViewOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: MutationCallbacks<CanvasView, CanvasViewInput> = {},
) =>
  withEffect(callbacks, invalidateViews(qc, notebookId), (input) =>
    invoke<CanvasView>('create_canvas_view', { notebookId, input }),
  );

export function createCanvasView(notebookId: string, callbacks?: MutationCallbacks<CanvasView, CanvasViewInput>) {
  return useMutation(createCanvasViewOptions(useQueryClient(), notebookId, callbacks));
}

export interface CanvasViewUpdate {
  id: string;
  input: CanvasViewInput;
}

export const updateCanvasViewOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: MutationCallbacks<CanvasView, CanvasViewUpdate> = {},
) =>
  withEffect(callbacks, invalidateViews(qc, notebookId), ({ id, input }) =>
    invoke<CanvasView>('update_canvas_view', { id, notebookId, input }),
  );

export function updateCanvasView(notebookId: string, callbacks?: MutationCallbacks<CanvasView, CanvasViewUpdate>) {
  return useMutation(updateCanvasViewOptions(useQueryClient(), notebookId, callbacks));
}

export const deleteCanvasViewOptions = (qc: QueryClient, notebookId: string, callbacks: MutationCallbacks<null, string> = {}) =>
  withEffect(callbacks, invalidateViews(qc, notebookId), (id) => invoke<null>('delete_canvas_view', { id, notebookId }));

export function deleteCanvasView(notebookId: string, callbacks?: MutationCallbacks<null, string>) {
  return useMutation(deleteCanvasViewOptions(useQueryClient(), notebookId, callbacks));
}

/** Stores a captured area; resolves with the stored file name. */
export function saveExcerptImage(png: Uint8Array): Promise<string> {
  return invoke('save_excerpt_image', { png: Array.from(png) });
}
