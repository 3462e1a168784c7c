import type { VolumeKeyTarget } from '../shared/types'
import { INPUT_CLASS } from './inputStyle'
import { VOLUME_STEP } from './limits'
import { NumberField } from './NumberField'
import type { EditProps } from './useSettingsEditor'
import { MODIFIERS } from './wording'

/** What the volume keys change, and by how much. */
export function VolumeKeys({ settings, editor }: EditProps) {
  return (
    <>
      <div className="grid grid-cols-[1fr_6rem] items-end gap-3">
        <label className="flex flex-col gap-1">
          <span className="text-xs text-neutral-500">Volume keys change</span>
          <select
            value={settings.volumeKeys}
            className={INPUT_CLASS}
            onChange={(e) => editor.updateSettings({ volumeKeys: e.currentTarget.value as VolumeKeyTarget })}
          >
            <option value="system">the system volume</option>
            <option value="playingApp">the playing app&apos;s volume</option>
          </select>
        </label>
        <NumberField
          label="Step"
          suffix="%"
          limits={VOLUME_STEP}
          value={settings.volumeStep}
          onChange={(v) => editor.updateSettings((s) => ({ volumeStep: v ?? s.volumeStep }))}
        />
      </div>
      <p className="mt-2 text-xs text-ink-muted">
        {settings.volumeKeys === 'playingApp'
          ? `The app playing media (or else the loudest one) gets the keys. Hold ${MODIFIERS} for the system volume. Windows won't show its volume popup for these.`
          : 'Pick “the playing app” to turn a video down without touching everything else.'}
      </p>
    </>
  )
}
