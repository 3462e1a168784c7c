import type { RuleMode } from '../shared/types'
import { INPUT_CLASS } from './inputStyle'
import { JUMP_SECONDS, MAX_RULES } from './limits'
import { canAddRule, withoutRule } from './logic'
import { NumberField } from './NumberField'
import { Section } from './Section'
import type { EditProps } from './useSettingsEditor'

/** The per-application rules: what a tap does to an app, and its own jump lengths. */
export function Rules({ settings, editor }: EditProps) {
  const full = !canAddRule(settings.rules)
  const addButton = (
    <button
      type="button"
      disabled={full}
      className="text-action hover:underline disabled:cursor-default disabled:text-ink-muted disabled:no-underline"
      onClick={() => editor.addRule()}
    >
      Add rule
    </button>
  )
  return (
    <Section title="Per-app rules" action={addButton}>
      <p className="mb-3 text-ink-muted">
        Apps match when their id contains the text. First match wins; everything else uses the jump lengths above.
      </p>
      {full && (
        <p className="mb-3 text-ink-muted">{`That's the most rules there can be (${MAX_RULES}): remove one to add another.`}</p>
      )}
      {settings.rules.length === 0 ? (
        <p className="text-ink-muted">No rules: every app jumps on tap.</p>
      ) : (
        <div className="flex flex-col divide-y divide-neutral-200 dark:divide-neutral-700">
          {settings.rules.map((rule, i) => (
            // Keyed by position: a rule has no identity of its own, and two may read alike.
            // The fields wrap rather than shrink: the choice keeps the width of its longest
            // text, the text field keeps room to type, and the two lengths go to the next line
            // together, then the choice too, as the window narrows.
            <div key={i} className="flex items-start gap-2 py-3 first:pt-0 last:pb-0">
              <div className="flex min-w-0 flex-1 flex-wrap items-end gap-2">
                <label className="flex min-w-28 flex-1 flex-col gap-1">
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
                <label className="flex flex-none flex-col gap-1">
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
                <div className="grid flex-none grid-cols-[4.5rem_4.5rem] gap-2">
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
                </div>
              </div>
              {/* Level with the text field: below its label's line (text-xs) and gap. */}
              <button
                type="button"
                aria-label="Remove rule"
                title="Remove rule"
                className="mt-5 px-1.5 py-1.5 text-neutral-400 hover:text-red-600"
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
