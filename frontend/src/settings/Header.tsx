import { Toggle } from './Toggle'
import type { EditProps } from './useSettingsEditor'
import { MODIFIERS } from './wording'

/** The title, how the keys work, and the switch that turns them all on or off. */
export function Header({ settings, editor, appVolume }: EditProps & { appVolume: boolean }) {
  const trayHint = appVolume
    ? " Click the tray icon for what's playing and per-app volume."
    : " Click the tray icon for what's playing."
  return (
    <header className="flex items-start justify-between gap-4">
      <div>
        <h1 className="text-xl font-semibold">Velmora Media Controller</h1>
        <p className="mt-1 text-ink-muted">
          {`Tap ⏮ / ⏭ to jump back or forward. Hold to skip the track. Hold ${MODIFIERS} for the normal key.${trayHint}`}
        </p>
      </div>
      <Toggle checked={settings.enabled} onChange={(on) => editor.updateSettings({ enabled: on })} label="Enabled" />
    </header>
  )
}
