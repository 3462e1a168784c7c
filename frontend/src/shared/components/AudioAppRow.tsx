import { useState, type CSSProperties } from 'react'
import { setAppMute, setAppVolume } from '../bridge'
import { errorText } from '../helpers'
import { useLatestOnly } from '../hooks/useLatestOnly'
import type { AudioApp } from '../types'
import { AudioAppIcon } from './AudioAppIcon'
import { SpeakerIcon } from './icons'

// A dragged value wins over the polled one for this long, so a poll that answers with the
// old volume while the new one is on its way does not make the slider jump back.
export const DRAG_HOLD_MS = 1500

export interface AudioAppRowProps {
  app: AudioApp
  onChanged: () => void
  onError?: (text: string) => void
}

export function AudioAppRow({ app, onChanged, onError }: AudioAppRowProps) {
  const [dragged, setDragged] = useState<{ volume: number; at: number } | null>(null)

  const fail = (reason: unknown) => {
    setDragged(null)
    onError?.(errorText(reason))
    onChanged()
  }
  const sendVolume = useLatestOnly((volume: number) => setAppVolume(app.id, volume).catch(fail))

  // The dragged value's age is judged when the row renders, which a poll's answer makes it do:
  // the clock read is the point. (Nothing memoizes this component, so no render is reused.)
  // eslint-disable-next-line react-hooks/purity
  const shown = dragged && Date.now() - dragged.at < DRAG_HOLD_MS ? dragged.volume : app.volume
  const percent = Math.round(shown * 100)
  const playing = app.peak > 0.001 && !app.muted

  const onSlide = (p: number) => {
    setDragged({ volume: p / 100, at: Date.now() })
    sendVolume(p / 100)
    if (app.muted) setAppMute(app.id, false).then(() => onChanged(), fail)
  }
  const onMute = () => {
    setAppMute(app.id, !app.muted).then(() => onChanged(), fail)
  }

  return (
    <div className="flex items-center gap-2.5">
      <AudioAppIcon app={app} />
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <div className="flex items-center gap-1.5 text-xs">
          <span dir="auto" className="min-w-0 truncate text-ink" title={app.id === 'system' ? undefined : app.exe}>
            {app.name}
          </span>
          {playing && <span className="size-1.5 shrink-0 rounded-full bg-green-500" title="Playing" />}
          <span className="ml-auto shrink-0 text-ink-muted tabular-nums">{app.muted ? 'muted' : `${percent}%`}</span>
        </div>
        <input
          type="range"
          min={0}
          max={100}
          step={1}
          value={percent}
          aria-label={`${app.name} volume`}
          onChange={(e) => onSlide(Number(e.currentTarget.value))}
          className={`w-full accent-action ${app.muted ? 'opacity-40' : ''}`}
          style={{ '--fill': `${percent}%` } as CSSProperties}
        />
      </div>
      <button
        type="button"
        className="flex size-7 shrink-0 items-center justify-center rounded-full text-ink-muted hover:bg-wash hover:text-ink focus-visible:outline-2 focus-visible:outline-action"
        aria-label={`${app.muted ? 'Unmute' : 'Mute'} ${app.name}`}
        title={app.muted ? 'Unmute' : 'Mute'}
        onClick={onMute}
      >
        <SpeakerIcon muted={app.muted} />
      </button>
    </div>
  )
}
