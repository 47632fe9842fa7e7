import { useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { Button } from '../../kit/components/Button';
import { BackupIcon, DownloadIcon, UploadIcon } from '../../kit/components/icons';
import { toast } from '../../kit/components/Notices';
import { Spinner } from '../../kit/components/Spinner';
import { Tooltip, TooltipContent, TooltipTrigger } from '../../kit/components/Tooltip';
import { exportBackup, exportNotebookMarkdown, importBackup } from '../bridge/direct';
import { listNotebooksQuery, useGetDataPaths } from '../bridge/documents';
import { openDialog, saveDialog } from '../bridge/invoke';
import { backupFileName, markdownFileName } from '../model/dataFiles';
import { ExclusiveOperation } from '../model/exclusive';
import './DataActions.css';
import { errorText } from '../../kit/model/errorText';

const BACKUP_FILTER = [{ name: 'Backup', extensions: ['zip'] }];

/** Export and restore of a backup; one of the two runs at a time, a Retry included. */
export function useBackupActions() {
  const [running, setRunning] = useState<string | null>(null);
  const operation = useRef<ExclusiveOperation | null>(null);
  operation.current ??= new ExclusiveOperation(setRunning);

  /** Runs one step; a failure notice offers "Retry", which runs it again as the same operation. */
  const attempt = async (name: 'export' | 'restore', step: () => Promise<unknown>, done: string, failed: string) => {
    try {
      await step();
      toast.success(done);
    } catch (error) {
      toast.error(`${failed}: ${errorText(error)}`, {
        action: { label: 'Retry', onClick: () => void operation.current?.run(name, () => attempt(name, step, done, failed)) },
      });
    }
  };
  const exportTo = (dest: string) => attempt('export', () => exportBackup(dest), 'Backup exported', 'Backup failed');
  const stageFrom = (src: string) =>
    attempt('restore', () => importBackup(src), 'Backup staged — restart the app to apply it', 'Restore failed');

  const exportAction = () =>
    operation.current?.run('export', async () => {
      let dest: string | null;
      try {
        dest = await saveDialog({ defaultPath: backupFileName(new Date()), filters: BACKUP_FILTER });
      } catch (error) {
        toast.error(`Backup failed: ${errorText(error)}`);
        return;
      }
      if (dest) await exportTo(dest);
    });
  const restoreAction = () =>
    operation.current?.run('restore', async () => {
      let chosen: string[] | null;
      try {
        chosen = await openDialog({ filters: BACKUP_FILTER });
      } catch (error) {
        toast.error(`Restore failed: ${errorText(error)}`);
        return;
      }
      const src = chosen?.[0];
      if (src) await stageFrom(src);
    });
  return { running, exportAction, restoreAction };
}

/** The Data section's two buttons and the data folder's path. */
export function BackupActions() {
  const { running, exportAction, restoreAction } = useBackupActions();
  const paths = useGetDataPaths();
  return (
    <div className="data-actions">
      <div className="data-actions-buttons">
        <Button variant="outline" size="sm" disabled={running !== null} onClick={() => void exportAction()}>
          {running === 'export' ? (
            <>
              <Spinner /> Exporting…
            </>
          ) : (
            <>
              <BackupIcon /> Export backup…
            </>
          )}
        </Button>
        <Button variant="outline" size="sm" disabled={running !== null} onClick={() => void restoreAction()}>
          {running === 'restore' ? (
            <>
              <Spinner /> Staging restore…
            </>
          ) : (
            <>
              <UploadIcon /> Restore backup…
            </>
          )}
        </Button>
      </div>
      {paths.data && <code className="data-actions-path">{paths.data.dataDir}</code>}
    </div>
  );
}

/** Writes one notebook's card tree as Markdown to a file the user chooses. */
export function useExportNotebookMarkdown(notebookId: string) {
  const qc = useQueryClient();
  return async () => {
    const notebooks = qc.getQueryData(listNotebooksQuery().queryKey);
    let dest: string | null;
    try {
      dest = await saveDialog({
        defaultPath: markdownFileName(notebooks, notebookId),
        filters: [{ name: 'Markdown', extensions: ['md'] }],
      });
    } catch (error) {
      toast.error(`Export failed: ${errorText(error)}`);
      return;
    }
    if (!dest) return;
    try {
      await exportNotebookMarkdown(notebookId, dest);
      toast.success('Notebook exported');
    } catch (error) {
      toast.error(`Export failed: ${errorText(error)}`);
    }
  };
}

/** The workspace header's button for the Markdown export. */
export function ExportMarkdownButton({ notebookId }: { notebookId: string }) {
  const run = useExportNotebookMarkdown(notebookId);
  return (
    <Tooltip>
      <TooltipTrigger asChild>
        <Button variant="ghost" size="icon-sm" aria-label="Export notebook as Markdown" onClick={() => void run()}>
          <DownloadIcon />
        </Button>
      </TooltipTrigger>
      <TooltipContent>Export notebook as Markdown</TooltipContent>
    </Tooltip>
  );
}
