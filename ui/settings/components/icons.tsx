import { Icon, type IconProps } from '../../kit/components/icons';

export const SunIcon = (p: IconProps) => (
  <Icon {...p}>
    <circle cx="12" cy="12" r="4" />
    <path d="M12 2v2M12 20v2M4.93 4.93l1.41 1.41M17.66 17.66l1.41 1.41M2 12h2M20 12h2M6.34 17.66l-1.41 1.41M19.07 4.93l-1.41 1.41" />
  </Icon>
);

export const MoonIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M20.5 14.5A8.5 8.5 0 0 1 9.5 3.5a8.5 8.5 0 1 0 11 11Z" />
  </Icon>
);

/** Half sun, half moon: follows the system. */
export const SunMoonIcon = (p: IconProps) => (
  <Icon {...p}>
    <path d="M12 8a4 4 0 0 0 0 8" />
    <path d="M12 2v2M12 20v2M4.93 4.93l1.41 1.41M4.93 19.07l1.41-1.41M2 12h2" />
    <path d="M20.5 14.5A6.5 6.5 0 0 1 14 6a6.5 6.5 0 1 0 6.5 8.5Z" />
  </Icon>
);

export const KeyboardIcon = (p: IconProps) => (
  <Icon {...p}>
    <rect x="2" y="5" width="20" height="14" rx="2" />
    <path d="M6 9h.01M10 9h.01M14 9h.01M18 9h.01M6 13h.01M18 13h.01M10 13h4M7 16h10" />
  </Icon>
);
