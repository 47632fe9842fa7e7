// Records that cross the command boundary, keyed as the core writes them.

export interface Document {
  id: string;
  kind: 'pdf' | 'epub';
  title: string;
  authors: string | null;
  fileHash: string;
  fileName: string;
  pageCount: number | null;
  addedAt: number;
  lastOpenedAt: number | null;
  readingPosition: string | null;
  contentIndexedAt: number | null;
  cardCount: number;
  filePath: string;
  coverPath: string | null;
}

export interface ImportOutcome {
  document: Document;
  duplicate: boolean;
}

export interface Notebook {
  id: string;
  title: string;
  createdAt: number;
  modifiedAt: number;
  cardCount: number;
  dueCount: number;
  documentCount: number;
  coverPaths: string[];
  autoDocumentId: string | null;
}

export interface DataPaths {
  imagesDir: string;
  dataDir: string;
}

export interface Card {
  id: string;
  notebookId: string;
  documentId: string | null;
  anchor: string | null;
  excerptText: string | null;
  excerptImage: string | null;
  noteMd: string | null;
  displayTitle: string | null;
  color: string;
  parentCardId: string | null;
  sortOrder: number;
  collapsed: boolean;
  createdAt: number;
  modifiedAt: number;
  posX: number | null;
  posY: number | null;
  isGroup: boolean;
  frameW: number | null;
  frameH: number | null;
  inInbox: boolean;
}

export interface CardPlacementInput {
  id: string;
  parentCardId?: string | null;
  sortOrder: number;
  x?: number | null;
  y?: number | null;
  attachToGroup?: boolean;
}

export interface CardLink {
  fromCardId: string;
  toCardId: string;
  label: string | null;
}

export interface Tag {
  id: string;
  name: string;
}

export interface CardTag {
  cardId: string;
  tagId: string;
  name: string;
}

export interface CanvasView {
  id: string;
  notebookId: string;
  name: string;
  focusedCardId: string | null;
  viewportX: number;
  viewportY: number;
  viewportZoom: number;
  density: string;
  outlineOpen: boolean;
  createdAt: number;
  modifiedAt: number;
}

export interface CanvasViewInput {
  name: string;
  focusedCardId?: string | null;
  viewportX: number;
  viewportY: number;
  viewportZoom: number;
  density: string;
  outlineOpen: boolean;
}

export interface ActivityDay {
  day: number;
  activeMs: number;
  listenedMs: number;
  pages: number;
  cards: number;
  reviews: number;
}

export interface BookActivity {
  documentId: string | null;
  title: string;
  activeMs: number;
  listenedMs: number;
  pages: number;
  cards: number;
}

export interface DayExcerpt {
  cardId: string;
  notebookId: string;
  title: string;
  source: string | null;
  createdAt: number;
}

export interface ActivityReport {
  days: ActivityDay[];
  books: BookActivity[];
}

export interface DayDetail {
  books: BookActivity[];
  excerpts: DayExcerpt[];
  reviews: number;
}

export interface ReadingSession {
  documentId: string;
  startedAt: number;
  endedAt: number;
  activeMs: number;
  listenedMs: number;
  pagesRead: number;
}

export type VoiceQuality = 'default' | 'enhanced' | 'premium';

export interface SystemVoice {
  id: string;
  name: string;
  lang: string;
  quality: VoiceQuality;
}

export interface ReviewState {
  cardId: string;
  state: number;
  due: number;
  stability: number;
  difficulty: number;
  reps: number;
  lapses: number;
  lastReview: number | null;
  suspended: boolean;
}

export interface ReviewOutcome {
  state: number;
  due: number;
  stability: number;
  difficulty: number;
  reps: number;
  lapses: number;
  rating: number;
  elapsedMs?: number | null;
  fsrsLog?: string | null;
}

export interface ReviewSnapshot {
  state: number;
  due: number;
  stability: number;
  difficulty: number;
  reps: number;
  lapses: number;
  lastReview?: number | null;
}

export interface DueCard {
  card: Card;
  review: ReviewState;
}

export interface TagDeck {
  tagId: string;
  name: string;
  dueCount: number;
}

export interface ReviewStats {
  dueNow: number;
  reviewedToday: number;
  streakDays: number;
  forecast: number[];
}

export interface SearchHit {
  card: Card;
  snippet: string;
}

export interface ContentHit {
  documentId: string;
  title: string;
  page: number;
  snippet: string;
}

export interface PageText {
  page: number;
  text: string;
  heading?: string | null;
  chapterStart?: boolean;
}

export interface ChapterInput {
  title: string;
  unitStart: number;
}

export interface Chapter {
  heading: string;
  pageStart: number;
  pageEnd: number;
  ord: number;
  chunks: number;
}

export interface Coverage {
  chunks: number;
  embedded: number;
}

/** How an embedding run ended: its coverage and the passages the server refused to embed, if any. */
export interface EmbedRun extends Coverage {
  /** Passages embedded from their first part only, the server taking at most `tokenLimit` tokens at once. */
  shortened?: number;
  tokenLimit?: number;
  skipped?: number;
  /** The server's reason for the first passage skipped. */
  skipReason?: string;
}

export interface SourceIndex {
  documentId: string;
  title: string;
  contentIndexedAt: number | null;
  chunks: number;
  embedded: number;
  models: string[];
}

export interface LlmSettingsView {
  enabled: boolean;
  preset: string;
  baseUrl: string;
  chatModel: string;
  embeddingModel: string;
  translationModel: string;
  translationPrompt: string;
  translationRequest: string;
  hasApiKey: boolean;
  translationProvider: string;
  translationPreset: string;
  strict: boolean;
  answerLanguage: string;
  temperature: number;
  /** Where a model translation goes, by the core's own rule; null when no model can translate. */
  translationTarget: TranslationTarget | null;
}

export interface TranslationTarget {
  baseUrl: string;
  model: string;
}

export interface LlmSettingsPatch {
  enabled: boolean;
  preset: string;
  baseUrl: string;
  chatModel: string;
  embeddingModel: string;
  translationModel?: string;
  translationPrompt?: string;
  translationRequest?: string;
  apiKey?: string | null;
  translationProvider?: string;
  translationPreset?: string;
  strict: boolean;
  answerLanguage?: string;
  temperature: number;
}

export interface ModelInfo {
  id: string;
  kind: 'chat' | 'embedding' | 'unknown';
  context: number | null;
  inputPrice: number | null;
  outputPrice: number | null;
  reasonsByDefault: boolean;
}

export interface ChatThread {
  id: string;
  notebookId: string;
  title: string;
  scope: string;
  chapter: string | null;
  chapterStart: number | null;
  chapterEnd: number | null;
  documentId: string | null;
  createdAt: number;
  modifiedAt: number;
}

export interface Citation {
  index: number;
  chunkId: string;
  documentId: string;
  title: string;
  heading: string | null;
  pageStart: number;
  pageEnd: number;
  text: string;
  ord: number;
}

export interface ChatMessage {
  id: string;
  threadId: string;
  role: string;
  content: string;
  citations: Citation[];
  createdAt: number;
}

export interface ChapterBinding {
  title: string;
  unitStart: number;
  unitEnd: number;
}

export interface GroundedQuestion {
  requestId: string;
  threadId: string;
  question: string;
}

export interface ChapterSummaryRequest {
  requestId: string;
  threadId: string;
  documentId: string;
  chapter: string;
  unitStart: number;
  unitEnd: number;
  language?: string | null;
}

export type SelectionMode = 'explain' | 'simplify';

export interface SelectionQuestion {
  requestId: string;
  text: string;
  mode: SelectionMode;
  source?: string | null;
}

export interface Translation {
  translatedText: string;
  detectedSourceLanguage: string | null;
  engine: string;
}

export interface Delta {
  requestId: string;
  text: string;
}

export interface EmbedProgress {
  requestId: string;
  coverage: Coverage;
}
