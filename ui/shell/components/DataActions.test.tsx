import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NoticeHost } from '../../kit/components/Notices';
import { TooltipProvider } from '../../kit/components/Tooltip';
import { listNotebooksQuery } from '../bridge/documents';
import type { Notebook } from '../bridge/types';
import { backupFileName, markdownFileName } from '../model/dataFiles';
import { BackupActions, ExportMarkdownButton } from './DataActions';

type Reply = { status: number; value: unknown } | Promise<{ status: number; value: unknown }>;
let replies: Record<string, (args: Record<string, unknown>) => Reply>;
let sent: { path: string; args: Record<string, unknown> }[];

beforeEach(() => {
  vi.stubGlobal('matchMedia', () => ({ matches: false, addEventListener: () => {} }));
  sent = [];
  replies = { '/ipc/get_data_paths': () => ({ status: 200, value: { dataDir: '/home/u/.kestrovan', imagesDir: '/i' } }) };
  vi.stubGlobal('fetch', async (path: string, init: RequestInit) => {
    const args = JSON.parse(String(init.body)) as Record<string, unknown>;
    sent.push({ path, args });
    const reply = replies[path];
    const { status, value } = reply ? await reply(args) : { status: 400, value: `no ${path}` };
    return new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
  });
});
afterEach(() => vi.unstubAllGlobals());

function renderWith(node: React.ReactNode, client = new QueryClient()) {
  render(
    <QueryClientProvider client={client}>
      <TooltipProvider>
        {node}
        <NoticeHost theme="light" />
      </TooltipProvider>
    </QueryClientProvider>,
  );
}

const paths = (path: string) => sent.filter((s) => s.path === path);

describe('file names', () => {
  it('names the backup by the UTC date', () => {
    expect(backupFileName(new Date('2026-03-01T23:30:00-05:00'))).toBe('kestrovan-backup-2026-03-02.zip');
  });

  it.each([
    { title: 'Memory', file: 'Memory.md' },
    { title: 'Memory: a/b', file: 'Memory: ab.md' },
    { title: '../../etc/passwd', file: '....etcpasswd.md' },
    { title: 'C:\\notes\\x', file: 'C:notesx.md' },
    { title: 'tab\there\nnew', file: 'tabherenew.md' },
    { title: 'c1\u0080in\u0085the\u009fmiddle', file: 'c1inthemiddle.md' },
    { title: ' / ', file: 'notebook.md' },
    { title: '..', file: 'notebook.md' },
  ])('names the Markdown by the listed title without separators or control characters: $title', ({ title, file }) => {
    expect(markdownFileName([{ id: 'n1', title } as Notebook], 'n1')).toBe(file);
  });

  it('names the Markdown "notebook" when the notebook is not listed', () => {
    expect(markdownFileName([{ id: 'n1', title: 'Memory' } as Notebook], 'n2')).toBe('notebook.md');
    expect(markdownFileName(undefined, 'n1')).toBe('notebook.md');
  });
});

describe('BackupActions', () => {
  it('disables both buttons while an export runs, and a failed export retries to the same path', async () => {
    let answer: (r: { status: number; value: unknown }) => void = () => {};
    replies['/shell/dialog/save'] = () => ({ status: 200, value: '/tmp/b.zip' });
    replies['/ipc/export_backup'] = () => new Promise((done) => (answer = done));
    renderWith(<BackupActions />);
    await screen.findByText('/home/u/.kestrovan');
    fireEvent.click(screen.getByRole('button', { name: 'Export backup…' }));
    await screen.findByText('Exporting…');
    expect((screen.getByRole('button', { name: 'Restore backup…' }) as HTMLButtonElement).disabled).toBe(true);
    await waitFor(() => expect(paths('/ipc/export_backup')).toHaveLength(1));
    answer({ status: 400, value: 'io error: disk full' });
    fireEvent.click(await screen.findByRole('button', { name: 'Retry' }));
    await waitFor(() => expect(paths('/ipc/export_backup')).toHaveLength(2));
    expect(paths('/ipc/export_backup')[1]?.args).toEqual({ dest: '/tmp/b.zip' });
    expect(paths('/shell/dialog/save')).toHaveLength(1);
    answer({ status: 200, value: null });
    await screen.findByText('Backup exported');
  });

  it('a cancelled restore dialog ends silently; a chosen archive is staged', async () => {
    replies['/shell/dialog/open'] = () => ({ status: 200, value: null });
    replies['/ipc/import_backup'] = () => ({ status: 200, value: null });
    renderWith(<BackupActions />);
    const restore = screen.getByRole('button', { name: 'Restore backup…' });
    fireEvent.click(restore);
    await waitFor(() => expect((restore as HTMLButtonElement).disabled).toBe(false));
    await waitFor(() => expect(paths('/shell/dialog/open')).toHaveLength(1));
    expect(paths('/ipc/import_backup')).toHaveLength(0);
    replies['/shell/dialog/open'] = () => ({ status: 200, value: ['/tmp/b.zip'] });
    fireEvent.click(screen.getByRole('button', { name: 'Restore backup…' }));
    await screen.findByText('Backup staged — restart the app to apply it');
    expect(paths('/ipc/import_backup')[0]?.args).toEqual({ src: '/tmp/b.zip' });
  });
});

describe('ExportMarkdownButton', () => {
  it('offers the listed title as the file name and reports a failure without retry', async () => {
    const client = new QueryClient();
    client.setQueryData(listNotebooksQuery().queryKey, [{ id: 'n1', title: 'Memory' } as Notebook]);
    replies['/shell/dialog/save'] = () => ({ status: 200, value: '/tmp/Memory.md' });
    replies['/ipc/export_notebook_markdown'] = () => ({ status: 400, value: 'io error: read-only' });
    renderWith(<ExportMarkdownButton notebookId="n1" />, client);
    fireEvent.click(screen.getByRole('button', { name: 'Export notebook as Markdown' }));
    const failure = await screen.findByText('Export failed: io error: read-only');
    expect(paths('/shell/dialog/save')[0]?.args).toMatchObject({ defaultPath: 'Memory.md' });
    expect(paths('/ipc/export_notebook_markdown')[0]?.args).toEqual({ notebookId: 'n1', dest: '/tmp/Memory.md' });
    const notice = failure.closest('li');
    expect(notice).not.toBeNull();
    expect(notice?.querySelector('button[data-action]')).toBeNull();
  });
});
