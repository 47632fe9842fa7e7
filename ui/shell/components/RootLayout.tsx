import { Outlet, useRouterState } from '@tanstack/react-router';
import { useEffect, useSyncExternalStore } from 'react';
import { NoticeHost } from '../../kit/components/Notices';
import { setImmersive, toggleImmersive, useImmersiveMode } from '../model/immersive';
import { isEditableTarget, isImmersiveKey } from '../model/shortcuts';
import { readTheme, subscribeTheme } from '../model/theme';
import { CommandPalette } from './CommandPalette';
import { NavRail } from './NavRail';

const TEXT_ENTRY = 'input, textarea, [contenteditable]:not([contenteditable="false"])';

function allowsContextMenu(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest(TEXT_ENTRY) !== null;
}

export function RootLayout() {
  const { immersive } = useImmersiveMode();
  const theme = useSyncExternalStore(subscribeTheme, readTheme);
  const pathname = useRouterState({ select: (s) => s.location.pathname });

  useEffect(() => {
    setImmersive(false);
  }, [pathname]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isEditableTarget(event.target)) return;
      if (isImmersiveKey(event)) {
        event.preventDefault();
        toggleImmersive();
      } else if (event.key === 'Escape') {
        setImmersive(false);
      }
    };
    const onContextMenu = (event: MouseEvent) => {
      if (!allowsContextMenu(event.target)) event.preventDefault();
    };
    document.addEventListener('keydown', onKey);
    document.addEventListener('contextmenu', onContextMenu);
    return () => {
      document.removeEventListener('keydown', onKey);
      document.removeEventListener('contextmenu', onContextMenu);
    };
  }, []);

  return (
    <div className="root-layout">
      <div
        className="rail-container"
        data-collapsed={immersive ? '' : undefined}
        aria-hidden={immersive ? true : undefined}
        inert={immersive}
      >
        <NavRail />
      </div>
      <main className="main-area">
        <Outlet />
      </main>
      <CommandPalette />
      <NoticeHost theme={theme} />
    </div>
  );
}
