// The parts of the renderer's modules this reader uses (the package ships plain ES modules).
declare module 'foliate-js/view.js' {
  export interface TocItem {
    label?: string;
    href?: string;
    subitems?: TocItem[] | null;
  }
  export interface FoliateSection {
    id: string;
    size: number;
    linear?: string;
    cfi?: string;
    createDocument?: () => Promise<Document>;
  }
  type Text = string | Record<string, string>;
  /** A name alone in a language map when the contributor has nothing else. */
  type Contributor = string | Record<string, string> | { name?: Text };
  /** The package's rendition properties (`layout`: "pre-paginated" or "reflowable"). */
  export interface Rendition {
    layout?: string;
    flow?: string;
    spread?: string;
  }
  export interface FoliateBook {
    sections: FoliateSection[];
    toc?: TocItem[];
    metadata?: { title?: Text; author?: Contributor | Contributor[]; language?: string | string[] };
    rendition?: Rendition;
    /** The spine's page progression: "ltr", "rtl" or none. The fixed-layout renderer reads it. */
    dir?: string | null;
    transformTarget?: EventTarget;
    resources?: { manifest: Array<{ id: string; href: string; mediaType?: string }>; spine: Array<{ idref: string }> };
    getSize?: (path: string) => number;
    loadText?: (path: string) => Promise<string | null> | string | null;
    getCover(): Promise<Blob | null>;
    resolveHref(href: string): { index: number } | null;
    /** Revokes the object URLs of every resource loaded so far (an EPUB's; other formats lack it). */
    destroy?(): void;
  }
  export interface RelocateDetail {
    cfi: string;
    fraction: number;
    tocItem?: TocItem | null;
    /** The part of the section on screen. */
    range?: Range;
  }
  export interface SearchExcerpt {
    pre: string;
    match: string;
    post: string;
  }
  export type SearchResult = 'done' | { progress: number } | { label: string; subitems: Array<{ cfi: string; excerpt: SearchExcerpt }> };
  interface RendererBase extends HTMLElement {
    getContents(): Array<{ doc: Document; index: number }>;
  }
  /** The reflowable renderer: sections laid out in pages or scrolled, styled by the reader. */
  export interface Paginator extends RendererBase {
    setStyles(css: string): void;
    scrollToAnchor(anchor: Range | Element, select?: boolean): Promise<void>;
  }
  /** The fixed-layout renderer: each page (or spread) scaled into the pane, as the book made it. */
  export type FixedLayout = RendererBase;
  interface ViewElement extends HTMLElement {
    book: FoliateBook;
    open(book: FoliateBook): Promise<void>;
    init(options: { lastLocation?: string | null; showTextStart?: boolean }): Promise<void>;
    close(): void;
    goTo(target: string | number): Promise<unknown>;
    goToFraction(fraction: number): Promise<void>;
    prev(): Promise<void>;
    next(): Promise<void>;
    getCFI(index: number, range: Range): string;
    addAnnotation(annotation: { value: string }): Promise<unknown>;
    deleteAnnotation(annotation: { value: string }): Promise<unknown>;
    search(options: { query: string }): AsyncGenerator<SearchResult>;
    clearSearch(): void;
  }
  /** The view picks its renderer by the package's layout when it opens the book. */
  export type FoliateView = ViewElement & ({ isFixedLayout: false; renderer: Paginator } | { isFixedLayout: true; renderer: FixedLayout });
  export function makeBook(file: Blob): Promise<FoliateBook>;
}

declare module 'foliate-js/overlayer.js' {
  export interface OverlayRect {
    left: number;
    top: number;
    width: number;
    height: number;
  }
  export type DrawFunction = (rects: OverlayRect[], options?: Record<string, unknown>) => SVGElement;
  export class Overlayer {
    static highlight: DrawFunction;
    static outline: DrawFunction;
  }
}
