import type { RuleMode } from '../shared/types'
import { INPUT_CLASS } from './inputStyle'
import { JUMP_SECONDS } from './limits'
import { withoutRule } from './logic'
import { NumberField } from './NumberField'
import { Section } from './Section'
import type { EditProps } from './useSettingsEditor'

/** The per-application rules: what a tap does to an app, and its own jump lengths. */
export function Rules({ settings, editor }: EditProps) {
  const addButton = (
    <button type="button" className="text-action hover:underline" onClick={() => editor.addRule()}>
      Add rule
    </button>
  )
  return (
    <Section title="Per-app rules" action={addButton}>
      <p className="mb-3 text-ink-muted">
        Apps match when their id contains the text. First match wins; everything else uses the jump lengths above.
      </p>
      {settings.rules.length === 0 ? (
        <p className="text-ink-muted">No rules: every app jumps on tap.</p>
      ) : (
        <div className="flex flex-col gap-2">
          {settings.rules.map((rule, i) => (
            // Keyed by position: a rule has no identity of its own, and two may read alike.
            // The text field keeps room to type; a long choice gives way first in a narrow window.
            <div
              key={i}
              className="grid grid-cols-[minmax(7rem,1fr)_minmax(0,auto)_4.5rem_4.5rem_auto] items-end gap-2"
            >
              <label className="flex flex-col gap-1">
                <span className="text-xs whitespace-nowrap text-neutral-500">App id contains</span>
                <input
                  type="text"
                  value={rule.app}
                  placeholder="Spotify"
                  spellCheck={false}
                  className={INPUT_CLASS}
                  onChange={(e) => editor.updateRule(i, { app: e.currentTarget.value })}
                />
              </label>
              <label className="flex min-w-0 flex-col gap-1">
                <span className="text-xs text-neutral-500">Tap</span>
                <select
                  value={rule.mode}
                  className={INPUT_CLASS}
                  onChange={(e) => editor.updateRule(i, { mode: e.currentTarget.value as RuleMode })}
                >
                  <option value="seek">jumps</option>
                  <option value="track">skips track (episodes jump)</option>
                </select>
              </label>
              <NumberField
                label="Back"
                limits={JUMP_SECONDS}
                value={rule.backSeconds}
                placeholder={String(settings.backSeconds)}
                onChange={(v) => editor.updateRule(i, { backSeconds: v })}
              />
              <NumberField
                label="Fwd"
                limits={JUMP_SECONDS}
                value={rule.forwardSeconds}
                placeholder={String(settings.forwardSeconds)}
                onChange={(v) => editor.updateRule(i, { forwardSeconds: v })}
              />
              <button
                type="button"
                aria-label="Remove rule"
                title="Remove rule"
                className="px-1.5 py-1.5 text-neutral-400 hover:text-red-600"
                onClick={() => editor.updateSettings((s) => ({ rules: withoutRule(s.rules, i) }))}
              >
                ✕
              </button>
            </div>
          ))}
        </div>
      )}
    </Section>
  )
}
