// Wrappers of the card, link, tag and canvas-view commands. Hooks take the notebook id when
// they are created; the mutation then takes only the rest.
import { type QueryClient, queryOptions, useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { normalizeExcerptText } from '../../kit/model/excerptText';
import { invoke } from './invoke';
import { notebookKeys } from './keys';
import { type MutationCallbacks, mutationWith } from './mutation';
import { type CardPatch, type OptimisticCallbacks, optimisticCardPatch } from './optimistic';
import type { CanvasView, CanvasViewInput, Card, CardLink, CardPlacementInput, CardTag, Tag } from './types';

/** A change to the notebook's cards only. */
const cardsOf = (notebookId: string) => () => [notebookKeys.cards(notebookId)];

/** A change to the cards that also moves the notebook list's counts. */
const cardsAndCountsOf = (notebookId: string) => () => [notebookKeys.cards(notebookId), notebookKeys.list()];

/** A card gone or back: the core hides or shows its links and tags with it, and the counts move. */
const wholeNotebookOf = (notebookId: string) => () => [notebookKeys.detail(notebookId), notebookKeys.list()];

export function listCards(notebookId: string): Promise<Card[]> {
  return invoke('list_cards', { notebookId });
}

export const listCardsQuery = (notebookId: string) =>
  queryOptions({ queryKey: notebookKeys.cards(notebookId), queryFn: () => listCards(notebookId) });

export function useListCards(notebookId: string) {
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

export function createExcerpt(excerpt: NewExcerpt): Promise<Card> {
  return invoke('create_excerpt', excerptArgs(excerpt));
}

export const createExcerptOptions = (qc: QueryClient, callbacks: MutationCallbacks<Card, NewExcerpt> = {}) =>
  mutationWith(
    qc,
    callbacks,
    { refresh: (card) => cardsAndCountsOf(card.notebookId)() },
    createExcerpt,
  );

export function useCreateExcerpt(callbacks?: MutationCallbacks<Card, NewExcerpt>) {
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

export function updateCard(update: CardUpdate): Promise<Card> {
  return invoke('update_card', { ...update });
}

export const updateCardOptions = (qc: QueryClient, notebookId: string, callbacks: MutationCallbacks<Card, CardUpdate> = {}) =>
  mutationWith(qc, callbacks, { refresh: cardsOf(notebookId) }, updateCard);

export function useUpdateCard(notebookId: string, callbacks?: MutationCallbacks<Card, CardUpdate>) {
  return useMutation(updateCardOptions(useQueryClient(), notebookId, callbacks));
}

export function deleteCard(id: string): Promise<null> {
  return invoke('delete_card', { id });
}

export const deleteCardOptions = (qc: QueryClient, notebookId: string, callbacks: MutationCallbacks<null, string> = {}) =>
  mutationWith(qc, callbacks, { refresh: wholeNotebookOf(notebookId) }, deleteCard);

export function useDeleteCard(notebookId: string, callbacks?: MutationCallbacks<null, string>) {
  return useMutation(deleteCardOptions(useQueryClient(), notebookId, callbacks));
}

export interface CardRestore {
  id: string;
  childIds: string[];
}

export function restoreCard(restore: CardRestore): Promise<null> {
  return invoke('restore_card', { ...restore });
}

export const restoreCardOptions = (qc: QueryClient, notebookId: string, callbacks: MutationCallbacks<null, CardRestore> = {}) =>
  mutationWith(qc, callbacks, { refresh: wholeNotebookOf(notebookId) }, restoreCard);

export function useRestoreCard(notebookId: string, callbacks?: MutationCallbacks<null, CardRestore>) {
  return useMutation(restoreCardOptions(useQueryClient(), notebookId, callbacks));
}

export interface CardMove {
  id: string;
  parentCardId: string | null;
  sortOrder: number;
  x?: number | null;
  y?: number | null;
}

export function reparentCard(move: CardMove): Promise<null> {
  return invoke('reparent_card', { id: move.id, parentCardId: move.parentCardId, sortOrder: move.sortOrder, x: move.x, y: move.y });
}

export const reparentCardOptions = (qc: QueryClient, notebookId: string, callbacks: OptimisticCallbacks<CardMove> = {}) =>
  optimisticCardPatch(
    qc,
    notebookId,
    (v) => ({ id: v.id, parentCardId: v.parentCardId, sortOrder: v.sortOrder, posX: v.x ?? null, posY: v.y ?? null }),
    callbacks,
    reparentCard,
  );

export function useReparentCard(notebookId: string, callbacks?: OptimisticCallbacks<CardMove>) {
  return useMutation(reparentCardOptions(useQueryClient(), notebookId, callbacks));
}

export interface CardCollapse {
  id: string;
  collapsed: boolean;
}

export function setCardCollapsed(collapse: CardCollapse): Promise<null> {
  return invoke('set_card_collapsed', { ...collapse });
}

export const setCardCollapsedOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: MutationCallbacks<null, CardCollapse> = {},
) => mutationWith(qc, callbacks, { refresh: cardsOf(notebookId) }, setCardCollapsed);

export function useSetCardCollapsed(notebookId: string, callbacks?: MutationCallbacks<null, CardCollapse>) {
  return useMutation(setCardCollapsedOptions(useQueryClient(), notebookId, callbacks));
}

export interface NewCardGroup {
  title: string;
  x: number;
  y: number;
  members: CardPlacementInput[];
}

export function createCardGroup(notebookId: string, group: NewCardGroup): Promise<Card> {
  return invoke('create_card_group', { notebookId, ...group });
}

export const createCardGroupOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: MutationCallbacks<Card, NewCardGroup> = {},
) => mutationWith(qc, callbacks, { refresh: cardsAndCountsOf(notebookId) }, (group) => createCardGroup(notebookId, group));

export function useCreateCardGroup(notebookId: string, callbacks?: MutationCallbacks<Card, NewCardGroup>) {
  return useMutation(createCardGroupOptions(useQueryClient(), notebookId, callbacks));
}

export interface CardGroupSwitch {
  id: string;
  active: boolean;
  members: CardPlacementInput[];
}

export function setCardGroupActive(change: CardGroupSwitch): Promise<null> {
  return invoke('set_card_group_active', { ...change });
}

export const setCardGroupActiveOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: MutationCallbacks<null, CardGroupSwitch> = {},
) => mutationWith(qc, callbacks, { refresh: cardsAndCountsOf(notebookId) }, setCardGroupActive);

export function useSetCardGroupActive(notebookId: string, callbacks?: MutationCallbacks<null, CardGroupSwitch>) {
  return useMutation(setCardGroupActiveOptions(useQueryClient(), notebookId, callbacks));
}

export function setCardPlacements(notebookId: string, members: CardPlacementInput[]): Promise<null> {
  return invoke('set_card_placements', { notebookId, members });
}

export const setCardPlacementsOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: MutationCallbacks<null, CardPlacementInput[]> = {},
) =>
  mutationWith(qc, callbacks, { refresh: cardsAndCountsOf(notebookId) }, (members) =>
    setCardPlacements(notebookId, members),
  );

export function useSetCardPlacements(notebookId: string, callbacks?: MutationCallbacks<null, CardPlacementInput[]>) {
  return useMutation(setCardPlacementsOptions(useQueryClient(), notebookId, callbacks));
}

export interface CardPosition {
  id: string;
  x?: number | null;
  y?: number | null;
}

export function setCardPosition(position: CardPosition): Promise<null> {
  return invoke('set_card_position', { id: position.id, x: position.x, y: position.y });
}

/**
 * Options of a command that stores one pair of a card's fields (a position, a frame's size), patched
 * into the cached list and not fetched again: the patch is what the core stores, a pair or none (one
 * value alone clears both).
 */
function pairPatchOptions<TVars extends { id: string }>(
  qc: QueryClient,
  notebookId: string,
  fields: readonly ['posX', 'posY'] | readonly ['frameW', 'frameH'],
  pairOf: (vars: TVars) => readonly [number | null | undefined, number | null | undefined],
  callbacks: OptimisticCallbacks<TVars>,
  mutationFn: (vars: TVars) => Promise<null>,
) {
  const patchOf = (vars: TVars): CardPatch => {
    const [a, b] = pairOf(vars);
    const both = a !== null && a !== undefined && b !== null && b !== undefined;
    return { id: vars.id, [fields[0]]: both ? a : null, [fields[1]]: both ? b : null };
  };
  return optimisticCardPatch(qc, notebookId, patchOf, callbacks, mutationFn, 'none');
}

export const setCardPositionOptions = (qc: QueryClient, notebookId: string, callbacks: OptimisticCallbacks<CardPosition> = {}) =>
  pairPatchOptions(qc, notebookId, ['posX', 'posY'], (v) => [v.x, v.y], callbacks, setCardPosition);

export function useSetCardPosition(notebookId: string, callbacks?: OptimisticCallbacks<CardPosition>) {
  return useMutation(setCardPositionOptions(useQueryClient(), notebookId, callbacks));
}

export interface FrameSize {
  id: string;
  w?: number | null;
  h?: number | null;
}

export function setFrameSize(size: FrameSize): Promise<null> {
  return invoke('set_frame_size', { ...size });
}

export const setFrameSizeOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: Omit<OptimisticCallbacks<FrameSize>, 'onOptimistic'> = {},
) => pairPatchOptions(qc, notebookId, ['frameW', 'frameH'], (v) => [v.w, v.h], callbacks, setFrameSize);

export function useSetFrameSize(notebookId: string, callbacks?: Omit<OptimisticCallbacks<FrameSize>, 'onOptimistic'>) {
  return useMutation(setFrameSizeOptions(useQueryClient(), notebookId, callbacks));
}

export function tidyNotebookMap(notebookId: string, rootCardId: string | null): Promise<null> {
  return invoke('tidy_notebook_map', { notebookId, rootCardId });
}

export const tidyNotebookMapOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: MutationCallbacks<null, string | null> = {},
) => mutationWith(qc, callbacks, { refresh: cardsOf(notebookId) }, (rootCardId) => tidyNotebookMap(notebookId, rootCardId));

export function useTidyNotebookMap(notebookId: string, callbacks?: MutationCallbacks<null, string | null>) {
  return useMutation(tidyNotebookMapOptions(useQueryClient(), notebookId, callbacks));
}

export function listCardLinks(notebookId: string): Promise<CardLink[]> {
  return invoke('list_card_links', { notebookId });
}

export const listCardLinksQuery = (notebookId: string) =>
  queryOptions({ queryKey: notebookKeys.links(notebookId), queryFn: () => listCardLinks(notebookId) });

export function useListCardLinks(notebookId: string) {
  return useQuery(listCardLinksQuery(notebookId));
}

const linksOf = (notebookId: string) => () => [notebookKeys.links(notebookId)];

export interface NewCardLink {
  fromCardId: string;
  toCardId: string;
  label?: string | null;
}

export function addCardLink(link: NewCardLink): Promise<null> {
  return invoke('add_card_link', { ...link });
}

export const addCardLinkOptions = (qc: QueryClient, notebookId: string, callbacks: MutationCallbacks<null, NewCardLink> = {}) =>
  mutationWith(qc, callbacks, { refresh: linksOf(notebookId) }, addCardLink);

export function useAddCardLink(notebookId: string, callbacks?: MutationCallbacks<null, NewCardLink>) {
  return useMutation(addCardLinkOptions(useQueryClient(), notebookId, callbacks));
}

export interface CardLinkEnds {
  fromCardId: string;
  toCardId: string;
}

export function removeCardLink(ends: CardLinkEnds): Promise<null> {
  return invoke('remove_card_link', { ...ends });
}

export const removeCardLinkOptions = (qc: QueryClient, notebookId: string, callbacks: MutationCallbacks<null, CardLinkEnds> = {}) =>
  mutationWith(qc, callbacks, { refresh: linksOf(notebookId) }, removeCardLink);

export function useRemoveCardLink(notebookId: string, callbacks?: MutationCallbacks<null, CardLinkEnds>) {
  return useMutation(removeCardLinkOptions(useQueryClient(), notebookId, callbacks));
}

export function listNotebookTags(notebookId: string): Promise<CardTag[]> {
  return invoke('list_notebook_tags', { notebookId });
}

export const listNotebookTagsQuery = (notebookId: string) =>
  queryOptions({ queryKey: notebookKeys.tags(notebookId), queryFn: () => listNotebookTags(notebookId) });

export function useListNotebookTags(notebookId: string) {
  return useQuery(listNotebookTagsQuery(notebookId));
}

const tagsOf = (notebookId: string) => () => [notebookKeys.tags(notebookId)];

export interface CardTagging {
  cardId: string;
  name: string;
}

export function tagCard(tagging: CardTagging): Promise<Tag> {
  return invoke('tag_card', { ...tagging });
}

export const tagCardOptions = (qc: QueryClient, notebookId: string, callbacks: MutationCallbacks<Tag, CardTagging> = {}) =>
  mutationWith(qc, callbacks, { refresh: tagsOf(notebookId) }, tagCard);

export function useTagCard(notebookId: string, callbacks?: MutationCallbacks<Tag, CardTagging>) {
  return useMutation(tagCardOptions(useQueryClient(), notebookId, callbacks));
}

export interface CardUntagging {
  cardId: string;
  tagId: string;
}

export function untagCard(untagging: CardUntagging): Promise<null> {
  return invoke('untag_card', { ...untagging });
}

export const untagCardOptions = (qc: QueryClient, notebookId: string, callbacks: MutationCallbacks<null, CardUntagging> = {}) =>
  mutationWith(qc, callbacks, { refresh: tagsOf(notebookId) }, untagCard);

export function useUntagCard(notebookId: string, callbacks?: MutationCallbacks<null, CardUntagging>) {
  return useMutation(untagCardOptions(useQueryClient(), notebookId, callbacks));
}

export function listCanvasViews(notebookId: string): Promise<CanvasView[]> {
  return invoke('list_canvas_views', { notebookId });
}

export const listCanvasViewsQuery = (notebookId: string) =>
  queryOptions({ queryKey: notebookKeys.canvasViews(notebookId), queryFn: () => listCanvasViews(notebookId) });

export function useListCanvasViews(notebookId: string) {
  return useQuery(listCanvasViewsQuery(notebookId));
}

const viewsOf = (notebookId: string) => () => [notebookKeys.canvasViews(notebookId)];

export function createCanvasView(notebookId: string, input: CanvasViewInput): Promise<CanvasView> {
  return invoke('create_canvas_view', { notebookId, input });
}

export const createCanvasViewOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: MutationCallbacks<CanvasView, CanvasViewInput> = {},
) => mutationWith(qc, callbacks, { refresh: viewsOf(notebookId) }, (input) => createCanvasView(notebookId, input));

export function useCreateCanvasView(notebookId: string, callbacks?: MutationCallbacks<CanvasView, CanvasViewInput>) {
  return useMutation(createCanvasViewOptions(useQueryClient(), notebookId, callbacks));
}

export interface CanvasViewUpdate {
  id: string;
  input: CanvasViewInput;
}

export function updateCanvasView(notebookId: string, { id, input }: CanvasViewUpdate): Promise<CanvasView> {
  return invoke('update_canvas_view', { id, notebookId, input });
}

export const updateCanvasViewOptions = (
  qc: QueryClient,
  notebookId: string,
  callbacks: MutationCallbacks<CanvasView, CanvasViewUpdate> = {},
) => mutationWith(qc, callbacks, { refresh: viewsOf(notebookId) }, (update) => updateCanvasView(notebookId, update));

export function useUpdateCanvasView(notebookId: string, callbacks?: MutationCallbacks<CanvasView, CanvasViewUpdate>) {
  return useMutation(updateCanvasViewOptions(useQueryClient(), notebookId, callbacks));
}

export function deleteCanvasView(notebookId: string, id: string): Promise<null> {
  return invoke('delete_canvas_view', { id, notebookId });
}

export const deleteCanvasViewOptions = (qc: QueryClient, notebookId: string, callbacks: MutationCallbacks<null, string> = {}) =>
  mutationWith(qc, callbacks, { refresh: viewsOf(notebookId) }, (id) => deleteCanvasView(notebookId, id));

export function useDeleteCanvasView(notebookId: string, callbacks?: MutationCallbacks<null, string>) {
  return useMutation(deleteCanvasViewOptions(useQueryClient(), notebookId, callbacks));
}

/** Stores a captured area; resolves with the stored file name. */
export function saveExcerptImage(png: Uint8Array): Promise<string> {
  return invoke('save_excerpt_image', { png: Array.from(png) });
}
