import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { DropdownMenuItem } from '../../kit/components/DropdownMenu';
import { CardMenu } from './CardMenu';

function renderMenu() {
  const chosen = vi.fn();
  render(
    <CardMenu label="Document actions">
      <DropdownMenuItem onSelect={chosen}>Rename</DropdownMenuItem>
    </CardMenu>,
  );
  return { button: screen.getByRole('button', { name: 'Document actions' }), chosen };
}

describe('CardMenu', () => {
  it.each([
    ['primary pointer down', (b: HTMLElement) => fireEvent.pointerDown(b, { button: 0, pointerType: 'mouse' })],
    ['Enter', (b: HTMLElement) => fireEvent.keyDown(b, { key: 'Enter' })],
    ['Space', (b: HTMLElement) => fireEvent.keyDown(b, { key: ' ' })],
    ['Arrow down', (b: HTMLElement) => fireEvent.keyDown(b, { key: 'ArrowDown' })],
  ])('opens on %s, its item runs, and it opens again after closing', async (_name, press) => {
    const { button, chosen } = renderMenu();
    expect(screen.queryByRole('menu')).toBeNull();
    press(button);
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Rename' }));
    expect(chosen).toHaveBeenCalledTimes(1);
    await waitFor(() => expect(screen.queryByRole('menu')).toBeNull());
    // The button is now the menu's own trigger.
    const trigger = screen.getByRole('button', { name: 'Document actions' });
    expect(trigger.getAttribute('aria-expanded')).toBe('false');
    press(trigger);
    await screen.findByRole('menuitem', { name: 'Rename' });
    expect(trigger.getAttribute('aria-expanded')).toBe('true');
  });

  it.each([
    ['secondary button', { button: 2, pointerType: 'mouse' }],
    ['Ctrl with the primary button', { button: 0, ctrlKey: true, pointerType: 'mouse' }],
  ])('stays closed on a %s', async (_name, init) => {
    const { button } = renderMenu();
    fireEvent.pointerDown(button, init);
    fireEvent.keyDown(button, { key: 'a' });
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(screen.queryByRole('menu')).toBeNull();
  });
});
