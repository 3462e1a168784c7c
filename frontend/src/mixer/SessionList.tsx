import type { NowPlayingSession } from '../shared/types'
import { SessionCard } from './SessionCard'

export interface SessionListProps {
  sessions: NowPlayingSession[]
  fetchedAt: number
  onChanged: () => void
}

export function SessionList({ sessions, fetchedAt, onChanged }: SessionListProps) {
  if (sessions.length === 0) {
    return <p className="text-xs text-ink-muted">Nothing is playing. Apps show up here once they play media.</p>
  }
  return (
    <ul className="flex flex-col gap-2">
      {sessions.map((session) => (
        <SessionCard key={session.appId} session={session} fetchedAt={fetchedAt} onChanged={onChanged} />
      ))}
    </ul>
  )
}
