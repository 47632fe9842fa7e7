// What the screens use of the shell, besides the bridge (./bridge) and the kit (../kit).
export { CommandPalette } from './components/CommandPalette';
export { NavRail, OPEN_PALETTE_EVENT } from './components/NavRail';
export { RootLayout } from './components/RootLayout';
export { ShortcutReferenceDialog, type ShortcutReferenceDialogProps } from './components/ShortcutReferenceDialog';
export { ExclusiveOperation } from './model/exclusive';
export { isImmersive, setImmersive, toggleImmersive, useImmersiveMode } from './model/immersive';
export * from './model/searchParams';
export * from './model/shortcuts';
export { migrateLegacyStorageKeys } from './model/storage';
export { applyTheme, initTheme, readTheme, setTheme, subscribeTheme, type Theme } from './model/theme';
