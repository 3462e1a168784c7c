import { useCallback, useEffect, useRef, useState, type RefObject } from 'react'
import { useLatest } from '../shared/hooks/useLatest'
import type { Control, NowPlayingSession } from '../shared/types'
import { accumulateWheel, steppedRate, wheelPixels } from './rate'

/** A card's send function: true when the control was carried out. */
export type SendControl = (control: Control) => Promise<boolean>

/** How long a changed speed stays shown over the polled one after it was carried out. */
export const RATE_HOLD_MS = 1500
/** Wheel steps and slider moves are sent this long after the last one. */
export const RATE_SEND_DELAY_MS = 250

export interface RateControl {
  /** The rate to show: the local override, else the session's, else 1. */
  rate: number
  set: (value: number, delay?: number) => void
}

/**
 * The card's speed: a local override that shows a change at once, the delayed send of the
 * newest change, and Ctrl/Cmd + wheel over the whole card.
 */
export function useRateControl(
  cardRef: RefObject<HTMLElement | null>,
  session: NowPlayingSession,
  send: SendControl,
  cannotChange: () => void,
): RateControl {
  const [override, setOverrideState] = useState<number | null>(null)
  // The wheel can step several times between renders; each step builds on the last one.
  const overrideRef = useRef<number | null>(null)
  const setOverride = (value: number | null) => {
    overrideRef.current = value
    setOverrideState(value)
  }
  const timers = useRef<{ send?: ReturnType<typeof setTimeout>; release?: ReturnType<typeof setTimeout> }>({})
  // Only the newest change may release the override; an older answer arriving late must not.
  const generation = useRef(0)

  const latest = useLatest({ session, send, cannotChange })

  const set = useCallback(
    (value: number, delay = 0) => {
      const t = timers.current
      clearTimeout(t.send)
      clearTimeout(t.release)
      t.send = t.release = undefined
      setOverride(value)
      const mine = ++generation.current
      const go = () => {
        t.send = undefined
        latest.current.send({ type: 'setRate', rate: value }).then((ok) => {
          if (mine !== generation.current) return
          if (ok) t.release = setTimeout(() => setOverride(null), RATE_HOLD_MS)
          else setOverride(null)
        })
      }
      if (delay > 0) t.send = setTimeout(go, delay)
      else go()
    },
    [latest],
  )

  useEffect(() => {
    const t = timers.current
    return () => {
      clearTimeout(t.send)
      clearTimeout(t.release)
    }
  }, [])

  const accumulator = useRef(0)
  useEffect(() => {
    const card = cardRef.current
    if (!card) return
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey && !e.metaKey) return
      // Ctrl + wheel would zoom the page; over a card it changes the speed instead.
      e.preventDefault()
      const { session: s, cannotChange: refuse } = latest.current
      if (!s.canSetRate) {
        refuse()
        return
      }
      const { acc, step } = accumulateWheel(accumulator.current, wheelPixels(e.deltaY, e.deltaMode, window.innerHeight))
      accumulator.current = acc
      if (step === 0) return
      const next = steppedRate(overrideRef.current ?? s.rate ?? 1, step)
      if (next !== null) set(next, RATE_SEND_DELAY_MS)
    }
    card.addEventListener('wheel', onWheel, { passive: false })
    return () => card.removeEventListener('wheel', onWheel)
  }, [cardRef, set, latest])

  return { rate: override ?? session.rate ?? 1, set }
}
