import type { AudioApp } from '../types'
import { AudioAppRow } from './AudioAppRow'

export interface AudioAppListProps {
  apps: AudioApp[]
  onChanged: () => void
  onError?: (text: string) => void
}

export function AudioAppList({ apps, onChanged, onError }: AudioAppListProps) {
  if (apps.length === 0) {
    return <p className="text-xs text-ink-muted">No app is using audio right now.</p>
  }
  return (
    <div className="flex flex-col gap-2.5">
      {apps.map((app) => (
        <AudioAppRow key={app.id} app={app} onChanged={onChanged} onError={onError} />
      ))}
    </div>
  )
}
