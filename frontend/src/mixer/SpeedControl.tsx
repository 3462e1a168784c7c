import { useEffect, useRef, useState, type CSSProperties, type PointerEvent } from 'react'
import { ChevronDownIcon } from '../shared/components/icons'
import { formatRate, RATE_MAX, RATE_MIN, RATE_PRESETS, RATE_STEP, rateFill, sameRate } from './rate'
import { RATE_SEND_DELAY_MS } from './useRateControl'

/** The popover closes this long after the pointer left it, so a short slip does not close it. */
export const POPOVER_CLOSE_MS = 250

/** Marks the popover, so that a click inside it is never taken as a click on the card. */
export const SPEED_POPOVER_ATTR = 'data-speed-popover'

export interface SpeedControlProps {
  rate: number
  onChange: (value: number, delay?: number) => void
}

// Only a mouse hovers: a touch or a pen reports entering and leaving around every tap, which
// would open the popover and then close it again.
const hovers = (e: PointerEvent) => e.pointerType === 'mouse'

export function SpeedControl({ rate, onChange }: SpeedControlProps) {
  const [open, setOpen] = useState(false)
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined)
  const cancelClose = () => {
    clearTimeout(closeTimer.current)
    closeTimer.current = undefined
  }
  useEffect(() => cancelClose, [])

  const text = formatRate(rate)
  const normal = rate === 1

  return (
    <div
      className="relative shrink-0"
      onPointerEnter={(e) => {
        if (!hovers(e)) return
        cancelClose()
        setOpen(true)
      }}
      onPointerLeave={(e) => {
        if (!hovers(e)) return
        cancelClose()
        closeTimer.current = setTimeout(() => setOpen(false), POPOVER_CLOSE_MS)
      }}
    >
      <button
        type="button"
        className={`flex h-6 items-center gap-0.5 rounded-md px-1.5 text-xs tabular-nums hover:bg-wash focus-visible:outline-2 focus-visible:outline-action ${
          normal ? 'text-ink-muted' : 'font-bold text-action'
        }`}
        title="Speed (Ctrl/Cmd + scroll over the card changes it too)"
        aria-label={`Speed ${text}×`}
        aria-haspopup="true"
        aria-expanded={open}
        onClick={() => {
          cancelClose()
          setOpen(!open)
        }}
      >
        {text}×
        <ChevronDownIcon />
      </button>
      {open && <SpeedPopover rate={rate} onChange={onChange} />}
    </div>
  )
}

/** The popover's slider for any speed in range and its buttons for the usual ones. */
function SpeedPopover({ rate, onChange }: SpeedControlProps) {
  const text = formatRate(rate)
  return (
    <div
      {...{ [SPEED_POPOVER_ATTR]: '' }}
      className="glass-menu absolute top-full right-0 z-20 mt-1 flex w-56 flex-col gap-2 p-2.5 text-ink"
    >
      <div className="flex items-center gap-2">
        <input
          type="range"
          min={RATE_MIN}
          max={RATE_MAX}
          step={RATE_STEP}
          value={rate}
          aria-label="Playback speed"
          className="min-w-0 flex-1 accent-action"
          style={{ '--fill': `${rateFill(rate)}%` } as CSSProperties}
          onChange={(e) => onChange(Number(e.currentTarget.value), RATE_SEND_DELAY_MS)}
        />
        <span className="w-10 shrink-0 text-right text-xs font-bold tabular-nums">{text}×</span>
      </div>
      <div className="flex gap-1">
        {RATE_PRESETS.map((preset) => {
          const chosen = sameRate(preset, rate)
          return (
            <button
              key={preset}
              type="button"
              className={`h-6 flex-1 rounded-md text-[11px] tabular-nums focus-visible:outline-2 focus-visible:outline-action ${
                chosen ? 'bg-action font-semibold text-white' : 'hover:bg-wash'
              }`}
              aria-pressed={chosen}
              onClick={() => onChange(preset)}
            >
              {formatRate(preset)}×
            </button>
          )
        })}
      </div>
    </div>
  )
}
