import { useId, useState } from 'react'
import { INPUT_CLASS } from './inputStyle'
import type { Limits } from './limits'
import { committedNumber } from './logic'

export interface NumberFieldProps {
  label: string
  value: number | null
  onChange: (value: number | null) => void
  /** The range the back end keeps this setting in (`limits.ts`). */
  limits: Limits
  suffix?: string
  placeholder?: string
}

const asText = (value: number | null) => (value === null ? '' : String(value))

/**
 * A whole number within `limits`, or null for an empty field. Every keystroke that
 * gives a number in range commits it at once; anything else stays on screen until the field
 * loses focus, when the committed value shows again.
 */
export function NumberField({ label, value, onChange, limits, suffix, placeholder }: NumberFieldProps) {
  const { min, max } = limits
  const id = useId()
  const [text, setText] = useState(() => asText(value))
  // The text follows the value whenever the value changes: an edit, a reload, anything.
  const [shownValue, setShownValue] = useState(value)
  if (shownValue !== value) {
    setShownValue(value)
    setText(asText(value))
  }

  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-xs text-neutral-500">
        {label}
      </label>
      <div className="relative">
        <input
          id={id}
          type="number"
          min={min}
          max={max}
          value={text}
          placeholder={placeholder}
          className={`${INPUT_CLASS} ${suffix ? 'pr-8' : ''}`}
          onChange={(e) => {
            const now = e.currentTarget.value
            setText(now)
            const committed = committedNumber(now, min, max)
            if (committed !== undefined) onChange(committed)
          }}
          onBlur={() => setText(asText(value))}
        />
        {suffix && <span className="pointer-events-none absolute top-1.5 right-2 text-neutral-400">{suffix}</span>}
      </div>
    </div>
  )
}
