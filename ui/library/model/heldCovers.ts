// Covers the Library has shown lately, each held by a picture of its own. A cover shown again then
// reuses the picture the engine already has instead of fetching and decoding a fresh one: every
// visit to the Library would otherwise leave one more decoded copy of each cover in the engine's
// image cache for the rest of the session. The hold is bounded; the least recently shown goes first.

export const COVERS_HELD = 60;

export class HeldImages {
  readonly #held = new Map<string, HTMLImageElement>();
  readonly #limit: number;
  readonly #load: (url: string) => HTMLImageElement;

  constructor(limit: number, load: (url: string) => HTMLImageElement = loadImage) {
    this.#limit = limit;
    this.#load = load;
  }

  /** Holds the picture of `url` (a cover that has just been shown), the newest of the held. */
  hold(url: string): void {
    const image = this.#held.get(url) ?? this.#load(url);
    this.#held.delete(url);
    this.#held.set(url, image);
    for (const oldest of this.#held.keys()) {
      if (this.#held.size <= this.#limit) break;
      this.#held.delete(oldest);
    }
  }

  /** The held addresses, least recently shown first. */
  urls(): string[] {
    return [...this.#held.keys()];
  }
}

function loadImage(url: string): HTMLImageElement {
  const image = new Image();
  image.src = url;
  return image;
}

export const heldCovers = new HeldImages(COVERS_HELD);

/** For a cover's `onLoad`: holds the picture it loaded. */
export const holdCover = (event: { currentTarget: HTMLImageElement }) => heldCovers.hold(event.currentTarget.src);
