import { BackupActions } from '../shell/components/DataActions';
import { SettingsSection } from './components/SettingsSection';
import './settings.css';

export function SettingsPage() {
  return (
    <section className="settings" aria-labelledby="screen-title">
      <header className="settings-header">
        <h1 id="screen-title" className="screen-title">
          Settings
        </h1>
        <p className="screen-muted">Everything here applies immediately; nothing needs saving.</p>
      </header>
      <div className="settings-column">
        <SettingsSection title="Data" description="Everything is stored locally. A backup is one zip: database plus files.">
          <BackupActions />
        </SettingsSection>
      </div>
    </section>
  );
}
