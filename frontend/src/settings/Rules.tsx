import { memo, useCallback, useDeferredValue, useEffect, useRef } from 'react'
import type { AppRule, RuleMode } from '../shared/types'
import { INPUT_CLASS } from './inputStyle'
import { JUMP_SECONDS } from './limits'
import { withoutRule } from './logic'
import { NumberField } from './NumberField'
import { Section } from './Section'
import type { EditProps } from './useSettingsEditor'

/** The per-application rules: what a tap does to an app, and its own jump lengths. */
export function Rules({ settings, editor }: EditProps) {
  const { updateRule, updateSettings, addRule } = editor
  const list = useRef<HTMLDivElement>(null)
  // Set by "Add rule" until the new row is on screen: its text field then takes the focus.
  const focusNewRow = useRef(false)
  const count = settings.rules.length

  useEffect(() => {
    if (!focusNewRow.current) return
    focusNewRow.current = false
    const row = list.current?.lastElementChild
    const field = row?.querySelector<HTMLInputElement>('input[type="text"]')
    if (!row || !field) return
    field.focus({ preventScroll: true })
    // Rows out of view stand in at an estimated height (styles.css) until they come near; the
    // rows that the scroll brings near take their real heights at the next frame and move the
    // new row, so it is brought into view again then.
    const reveal = () => row.scrollIntoView({ block: 'nearest' })
    reveal()
    let frame = requestAnimationFrame(() => {
      reveal()
      frame = requestAnimationFrame(reveal)
    })
    return () => cancelAnimationFrame(frame)
  }, [count])

  const removeRule = useCallback(
    (index: number) => updateSettings((s) => ({ rules: withoutRule(s.rules, index) })),
    [updateSettings],
  )

  const addButton = (
    <button
      type="button"
      className="text-action hover:underline"
      onClick={() => {
        focusNewRow.current = true
        addRule()
      }}
    >
      Add rule
    </button>
  )
  // Every row shows the global lengths as placeholders: typing into a global length renders
  // its own field at once and the rows after it, in the background.
  const backPlaceholder = useDeferredValue(String(settings.backSeconds))
  const forwardPlaceholder = useDeferredValue(String(settings.forwardSeconds))
  return (
    <Section title="Per-app rules" action={addButton}>
      <p className="mb-3 text-ink-muted">
        Apps match when their id contains the text. First match wins; everything else uses the jump lengths above.
      </p>
      {count === 0 ? (
        <p className="text-ink-muted">No rules: every app jumps on tap.</p>
      ) : (
        <div ref={list} className="flex flex-col divide-y divide-neutral-200 dark:divide-neutral-700">
          {settings.rules.map((rule, i) => (
            // Keyed by position: a rule has no identity of its own, and two may read alike.
            <RuleRow
              key={i}
              index={i}
              rule={rule}
              backPlaceholder={backPlaceholder}
              forwardPlaceholder={forwardPlaceholder}
              onChange={updateRule}
              onRemove={removeRule}
            />
          ))}
        </div>
      )}
    </Section>
  )
}

interface RuleRowProps {
  index: number
  rule: AppRule
  backPlaceholder: string
  forwardPlaceholder: string
  onChange: (index: number, change: Partial<AppRule>) => void
  onRemove: (index: number) => void
}

/**
 * One rule. An edit replaces only its own rule object and the callbacks keep their identity, so
 * with a long list a keystroke renders the one row it changed, not every row.
 */
const RuleRow = memo(function RuleRow({
  index,
  rule,
  backPlaceholder,
  forwardPlaceholder,
  onChange,
  onRemove,
}: RuleRowProps) {
  return (
    // The fields wrap rather than shrink: the choice keeps the width of its longest text, the
    // text field keeps room to type, and the two lengths go to the next line together, then the
    // choice too, as the window narrows. A row out of view is not laid out until it scrolls in.
    <div className="rule-row flex items-start gap-2 py-3 first:pt-0 last:pb-0">
      <div className="flex min-w-0 flex-1 flex-wrap items-end gap-2">
        <label className="flex min-w-28 flex-1 flex-col gap-1">
          <span className="text-xs whitespace-nowrap text-neutral-500">App id contains</span>
          <input
            type="text"
            value={rule.app}
            placeholder="Spotify"
            spellCheck={false}
            className={INPUT_CLASS}
            onChange={(e) => onChange(index, { app: e.currentTarget.value })}
          />
        </label>
        <label className="flex flex-none flex-col gap-1">
          <span className="text-xs text-neutral-500">Tap</span>
          <select
            value={rule.mode}
            className={INPUT_CLASS}
            onChange={(e) => onChange(index, { mode: e.currentTarget.value as RuleMode })}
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
            placeholder={backPlaceholder}
            onChange={(v) => onChange(index, { backSeconds: v })}
          />
          <NumberField
            label="Fwd"
            limits={JUMP_SECONDS}
            value={rule.forwardSeconds}
            placeholder={forwardPlaceholder}
            onChange={(v) => onChange(index, { forwardSeconds: v })}
          />
        </div>
      </div>
      {/* Level with the text field: below its label's line (text-xs) and gap. */}
      <button
        type="button"
        aria-label="Remove rule"
        title="Remove rule"
        className="mt-5 px-1.5 py-1.5 text-neutral-400 hover:text-red-600"
        onClick={() => onRemove(index)}
      >
        ✕
      </button>
    </div>
  )
})
