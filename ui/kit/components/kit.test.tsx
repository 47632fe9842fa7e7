import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Button } from './Button';
import { Dialog, DialogContent, DialogDescription, DialogTitle } from './Dialog';
import { DropdownMenu, DropdownMenuContent, DropdownMenuRadioGroup, DropdownMenuRadioItem, DropdownMenuTrigger } from './DropdownMenu';
import { InputGroup, InputGroupAddon } from './InputGroup';
import { MarkdownView } from './MarkdownView';
import { SnippetText } from './SnippetText';

describe('Button', () => {
  it('marks its slot, variant and size, and puts the caller classes after its own', () => {
    render(
      <Button variant="outline" size="sm" className="wide-padding">
        Go
      </Button>,
    );
    const button = screen.getByRole('button', { name: 'Go' });
    expect(button.dataset).toMatchObject({ slot: 'button', variant: 'outline', size: 'sm' });
    expect(button.className).toBe('kit-button wide-padding');
  });

  it('with asChild styles its child instead of rendering a button', () => {
    render(
      <Button asChild variant="link">
        <a href="#/library">Library</a>
      </Button>,
    );
    const link = screen.getByRole('link', { name: 'Library' });
    expect(link.dataset.slot).toBe('button');
    expect(screen.queryByRole('button')).toBeNull();
  });
});

describe('Dialog', () => {
  function Confirm({ showCloseButton }: { showCloseButton: boolean }) {
    const [open, setOpen] = useState(true);
    return (
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogContent showCloseButton={showCloseButton}>
          <DialogTitle>Delete notebook?</DialogTitle>
          <DialogDescription>This cannot be undone.</DialogDescription>
        </DialogContent>
      </Dialog>
    );
  }

  it('has its corner close button by default', () => {
    render(<Confirm showCloseButton />);
    expect(screen.getByRole('button', { name: 'Close' })).toBeTruthy();
  });

  it('without the close button still closes on Escape', () => {
    render(<Confirm showCloseButton={false} />);
    const dialog = screen.getByRole('dialog');
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('InputGroup', () => {
  it('focuses its input from a click on the addon, but not from a button in it', () => {
    const onClear = vi.fn();
    render(
      <InputGroup>
        <input aria-label="Search" />
        <InputGroupAddon>
          <span>icon</span>
          <button onClick={onClear}>Clear</button>
        </InputGroupAddon>
      </InputGroup>,
    );
    const input = screen.getByRole('textbox', { name: 'Search' });
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(document.activeElement).not.toBe(input);
    expect(onClear).toHaveBeenCalledOnce();
    fireEvent.click(screen.getByText('icon'));
    expect(document.activeElement).toBe(input);
  });
});

describe('MarkdownView', () => {
  it('renders nothing at all for an empty note', () => {
    const { container } = render(<MarkdownView source={'  \n '} />);
    expect(container.innerHTML).toBe('');
  });

  it('shows markup as text and links as text with their target as tooltip', () => {
    const { container } = render(<MarkdownView source={'<img src=x onerror=alert(1)> [](http://host/x) **b**'} />);
    expect(container.querySelector('img')).toBeNull();
    expect(container.querySelector('a')).toBeNull();
    expect(container.textContent).toBe('<img src=x onerror=alert(1)> http://host/x b');
    expect(screen.getByTitle('http://host/x').textContent).toBe('http://host/x');
  });

  it('hands every plain run to decorate and keeps marks out of it', () => {
    const decorate = vi.fn((text: string, key: string) => <span data-key={key}>[{text}]</span>);
    const { container } = render(<MarkdownView source={'a **b** c'} decorate={decorate} />);
    expect(decorate.mock.calls.map((c) => c[0])).toEqual(['a ', ' c']);
    expect(decorate.mock.calls.map((c) => c[1])).toEqual(['b0p0', 'b0p2']);
    expect(container.textContent).toBe('[a ]b[ c]');
  });

  it('shows a note of only a quote marker as an empty quote', () => {
    const { container } = render(<MarkdownView source={'>'} />);
    const quote = container.querySelector('blockquote');
    expect(quote).not.toBeNull();
    expect(quote?.textContent).toBe('');
  });

  it('keeps the start number of an ordered list and the levels of headings', () => {
    const { container } = render(<MarkdownView source={'# One\n### Three\n\n3. c\n4. d'} />);
    expect(container.querySelector('h3')?.textContent).toBe('One');
    expect(container.querySelector('h5')?.textContent).toBe('Three');
    expect(container.querySelector('ol')?.getAttribute('start')).toBe('3');
  });
});

describe('DropdownMenu', () => {
  it('marks the chosen radio item with a check at its end, not a dot', () => {
    render(
      <DropdownMenu open>
        <DropdownMenuTrigger>Sort</DropdownMenuTrigger>
        <DropdownMenuContent>
          <DropdownMenuRadioGroup value="b">
            <DropdownMenuRadioItem value="a">A</DropdownMenuRadioItem>
            <DropdownMenuRadioItem value="b">B</DropdownMenuRadioItem>
          </DropdownMenuRadioGroup>
        </DropdownMenuContent>
      </DropdownMenu>,
    );
    const chosen = screen.getByRole('menuitemradio', { name: 'B' });
    const indicator = chosen.lastElementChild;
    expect(indicator?.getAttribute('data-slot')).toBe('dropdown-menu-radio-item-indicator');
    expect(indicator?.querySelector('circle')).toBeNull();
    expect(indicator?.querySelector('path')?.getAttribute('d')).toBe('m5 12 5 5 9-10');
    expect(screen.getByRole('menuitemradio', { name: 'A' }).querySelector('svg')).toBeNull();
  });
});

describe('SnippetText', () => {
  it('shows markup in a snippet as text and only mark pairs as highlights', () => {
    const { container } = render(<SnippetText snippet={'<b>x</b> [mark]hit[/mark]'} />);
    expect(container.querySelector('b')).toBeNull();
    expect([...container.querySelectorAll('mark')].map((m) => m.textContent)).toEqual(['hit']);
    expect(container.textContent).toBe('<b>x</b> hit');
  });
});
