import { Placeholder } from '../shell/components/Placeholder';

export function SettingsPage() {
  return <Placeholder title="Settings" />;
}
