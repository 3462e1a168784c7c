import { HOLD_MS, JUMP_SECONDS } from './limits'
import { NumberField } from './NumberField'
import { Section } from './Section'
import type { EditProps } from './useSettingsEditor'

const FIELDS = [
  { key: 'backSeconds', label: 'Back (⏮)', suffix: 's', limits: JUMP_SECONDS },
  { key: 'forwardSeconds', label: 'Forward (⏭)', suffix: 's', limits: JUMP_SECONDS },
  { key: 'holdMs', label: 'Hold counts after', suffix: 'ms', limits: HOLD_MS },
] as const

/** How far a tap jumps back and forward, and how long a press lasts before it is a hold. */
export function JumpLengths({ settings, editor }: EditProps) {
  return (
    <Section title="Jump lengths">
      <div className="grid grid-cols-3 gap-3">
        {FIELDS.map(({ key, label, suffix, limits }) => (
          <NumberField
            key={key}
            label={label}
            suffix={suffix}
            limits={limits}
            value={settings[key]}
            // An emptied field keeps the value already set; the unchanged object is saved again.
            onChange={(value) => editor.updateSettings((s) => ({ [key]: value ?? s[key] }))}
          />
        ))}
      </div>
    </Section>
  )
}
