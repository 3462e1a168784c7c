import { openSettings } from '../shared/bridge'
import { GearIcon } from '../shared/components/icons'

/** The mixer's title and its way to the settings window. */
export function MixerHeader() {
  return (
    <header className="flex items-center justify-between">
      <h1 className="text-[13px] font-semibold">Now playing</h1>
      <button
        type="button"
        className="flex size-7 items-center justify-center rounded-full text-ink-muted hover:bg-wash hover:text-ink focus-visible:outline-2 focus-visible:outline-action"
        aria-label="Settings"
        title="Settings"
        // The settings window not opening is plain to see, and a click tries again; a text in
        // the popup would add nothing.
        onClick={() => openSettings().catch(() => {})}
      >
        <GearIcon />
      </button>
    </header>
  )
}
