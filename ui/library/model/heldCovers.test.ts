// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { HeldImages } from './heldCovers';

function held(limit: number) {
  const loads: string[] = [];
  const images = new HeldImages(limit, (url) => {
    loads.push(url);
    const image = new Image();
    image.dataset.url = url;
    return image;
  });
  return { images, loads };
}

describe('held cover pictures', () => {
  it.each([
    { shown: ['a', 'b', 'c'], urls: ['a', 'b', 'c'], loads: ['a', 'b', 'c'] },
    // Past the bound the least recently shown goes.
    { shown: ['a', 'b', 'c', 'd'], urls: ['b', 'c', 'd'], loads: ['a', 'b', 'c', 'd'] },
    // Shown again: no second picture, and it becomes the newest.
    { shown: ['a', 'b', 'a', 'c', 'd'], urls: ['a', 'c', 'd'], loads: ['a', 'b', 'c', 'd'] },
    { shown: ['a', 'a', 'a'], urls: ['a'], loads: ['a'] },
  ])('after $shown: holds $urls', ({ shown, urls, loads }) => {
    const { images, loads: made } = held(3);
    for (const url of shown) images.hold(url);
    expect(images.urls()).toEqual(urls);
    expect(made).toEqual(loads);
  });

  it('a dropped cover shown again gets a picture anew', () => {
    const { images, loads } = held(1);
    images.hold('a');
    images.hold('b');
    images.hold('a');
    expect(loads).toEqual(['a', 'b', 'a']);
    expect(images.urls()).toEqual(['a']);
  });
});
