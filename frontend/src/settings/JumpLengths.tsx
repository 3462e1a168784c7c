import { HOLD_MS, JUMP_SECONDS } from './limits'
import { NumberField } from './NumberField'
import { Section } from './Section'
import type { EditProps } from './useSettingsEditor'

/** How far a tap jumps back and forward, and how long a press lasts before it is a hold. */
export function JumpLengths({ settings, editor }: EditProps) {
  // An emptied field keeps the value already set; the unchanged object is saved again.
  const field = (key: 'backSeconds' | 'forwardSeconds' | 'holdMs') => (value: number | null) =>
    editor.updateSettings((s) => ({ [key]: value ?? s[key] }))
  return (
    <Section title="Jump lengths">
      <div className="grid grid-cols-3 gap-3">
        <NumberField
          label="Back (⏮)"
          suffix="s"
          limits={JUMP_SECONDS}
          value={settings.backSeconds}
          onChange={field('backSeconds')}
        />
        <NumberField
          label="Forward (⏭)"
          suffix="s"
          limits={JUMP_SECONDS}
          value={settings.forwardSeconds}
          onChange={field('forwardSeconds')}
        />
        <NumberField
          label="Hold counts after"
          suffix="ms"
          limits={HOLD_MS}
          value={settings.holdMs}
          onChange={field('holdMs')}
        />
      </div>
    </Section>
  )
}
