import type { AudioApp } from '../types'
import { SpeakerIcon } from './icons'
import { SafeImage } from './SafeImage'

export function firstLetter(name: string): string {
  return (Array.from(name)[0] ?? '').toUpperCase()
}

export function AudioAppIcon({ app }: { app: Pick<AudioApp, 'id' | 'name' | 'icon'> }) {
  const fallback =
    app.id === 'system' ? (
      <span className="flex size-6 shrink-0 items-center justify-center text-ink-muted">
        <SpeakerIcon muted={false} />
      </span>
    ) : (
      <span className="flex size-6 shrink-0 items-center justify-center rounded-md bg-tile text-xs font-semibold text-ink">
        {firstLetter(app.name)}
      </span>
    )
  return <SafeImage src={app.icon} className="size-6 shrink-0 object-contain" fallback={fallback} />
}
