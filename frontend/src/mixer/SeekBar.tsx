import { useEffect, useRef, useState, type CSSProperties } from 'react'
import { formatPosition } from '../shared/helpers'
import { useLatest } from '../shared/hooks/useLatest'

export interface SeekBarProps {
  position: number
  duration: number
  enabled: boolean
  onSeek: (positionMs: number) => void
}

/** The slider's step: a key press moves it one second. */
export const SEEK_STEP_MS = 1000

/**
 * Where a range input from 0 to `duration` in steps of `SEEK_STEP_MS` stands for `value`: the
 * browser keeps its value on that grid (the nearest step, a tie going up, never past the last
 * step within `duration`). Given a value off the grid, the element would hold another value
 * than the one React last gave it, and React would report that difference as a change by the
 * user at the next input or change event.
 */
export function onSliderGrid(value: number, duration: number): number {
  const last = Math.floor(Math.max(0, duration) / SEEK_STEP_MS) * SEEK_STEP_MS
  return Math.min(Math.max(0, Math.round(value / SEEK_STEP_MS) * SEEK_STEP_MS), last)
}

export function SeekBar({ position, duration, enabled, onSeek }: SeekBarProps) {
  const [dragged, setDraggedState] = useState<number | null>(null)
  // Release can be reported twice (pointer up and the native change event); the first one
  // takes the value, so the seek is sent once.
  const draggedRef = useRef<number | null>(null)
  const setDragged = (value: number | null) => {
    draggedRef.current = value
    setDraggedState(value)
  }
  // A key held on the slider: its steps (and a held key's repeats) only move the dragged
  // position, and its release seeks once.
  const keyHeld = useRef(false)
  const onSeekRef = useLatest(onSeek)

  const release = () => {
    const value = draggedRef.current
    if (value === null) return
    setDragged(null)
    onSeekRef.current(value)
  }
  const releaseRef = useLatest(release)

  // React's onChange is the input event; the native change event comes once, when the
  // thumb is let go, wherever the pointer is then, and on each step of a key, where it is
  // no release.
  const input = useRef<HTMLInputElement>(null)
  useEffect(() => {
    const el = input.current
    if (!el) return
    const onCommit = () => {
      if (!keyHeld.current) releaseRef.current()
    }
    el.addEventListener('change', onCommit)
    return () => el.removeEventListener('change', onCommit)
  }, [releaseRef])

  const value = dragged ?? position
  const fill = duration > 0 ? (100 * value) / duration : 0

  return (
    <div className="flex items-center gap-2 text-[11px] text-ink-muted tabular-nums">
      <span className="w-11 shrink-0 text-right">{formatPosition(value)}</span>
      <input
        ref={input}
        type="range"
        min={0}
        max={duration}
        step={SEEK_STEP_MS}
        value={onSliderGrid(value, duration)}
        disabled={!enabled}
        aria-label="Position"
        className="min-w-0 flex-1 accent-action disabled:opacity-50"
        style={{ '--fill': `${fill}%` } as CSSProperties}
        onChange={(e) => {
          // Every move of the thumb, by pointer, key or assistive technology, comes as an input
          // event. The change event that trails a release brings nothing new: were React to
          // report it, it would start a drag at the place shown then, which the next key
          // released on the slider would seek back to.
          if (e.nativeEvent.type === 'input') setDragged(Number(e.currentTarget.value))
        }}
        // No pointer capture: the slider's own drag follows the pointer, and in WebKitGTK a
        // capture taken by the page stops the thumb from following it. A release outside the
        // slider still reaches it as the native change event.
        onPointerUp={release}
        onKeyDown={() => {
          keyHeld.current = true
        }}
        onKeyUp={() => {
          keyHeld.current = false
          release()
        }}
        onBlur={() => {
          keyHeld.current = false
          setDragged(null)
        }}
      />
      <span className="w-11 shrink-0">{formatPosition(duration)}</span>
    </div>
  )
}
