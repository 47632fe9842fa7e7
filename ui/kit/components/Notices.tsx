import type { CSSProperties } from 'react';
import { Toaster } from 'sonner';
import { ErrorIcon, InfoIcon, SuccessIcon, WarningIcon } from './icons';
import { Spinner } from './Spinner';

export { toast } from 'sonner';

const hostStyle = {
  '--normal-bg': 'var(--popover)',
  '--normal-text': 'var(--popover-foreground)',
  '--normal-border': 'var(--border)',
  '--border-radius': 'var(--radius)',
} as CSSProperties;

/** The one notice host, placed once by the root layout. */
export function NoticeHost({ theme }: { theme: 'light' | 'dark' | 'system' }) {
  return (
    <Toaster
      theme={theme}
      className="kit-notices"
      icons={{
        success: <SuccessIcon />,
        info: <InfoIcon />,
        warning: <WarningIcon />,
        error: <ErrorIcon />,
        loading: <Spinner />,
      }}
      style={hostStyle}
    />
  );
}
