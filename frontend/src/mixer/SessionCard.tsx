import { useContext, useRef } from 'react'
import { PlayingBars } from '../shared/components/PlayingBars'
import { CloseIcon } from '../shared/components/icons'
import { useLivePosition } from '../shared/hooks/useLivePosition'
import type { NowPlayingSession } from '../shared/types'
import { ArtTile } from './ArtTile'
import { isCardClick } from './clickRouting'
import { MixerLive } from './mixerLive'
import { SeekBar } from './SeekBar'
import { SpeedControl } from './SpeedControl'
import { TransportRow } from './TransportRow'
import { useSessionControl } from './useSessionControl'

export interface SessionCardProps {
  session: NowPlayingSession
  fetchedAt: number
  onChanged: () => void
}

export function SessionCard({ session, fetchedAt, onChanged }: SessionCardProps) {
  const card = useRef<HTMLLIElement>(null)
  const position = useLivePosition(session, fetchedAt, useContext(MixerLive))
  const { error, send, dismiss, speed } = useSessionControl(card, session, onChanged)

  return (
    <li
      ref={card}
      className={`glass-card flex flex-col gap-2 p-3 ${session.keyTarget ? 'glass-card-target' : ''}`}
      title={session.keyTarget ? 'The media keys act on this' : 'Click to make the media keys act on this'}
      onClick={(e) => {
        if (isCardClick(e.target, e.currentTarget)) send({ type: 'select' })
      }}
    >
      <div className="flex items-center gap-2.5">
        <ArtTile session={session} onClick={() => send({ type: 'focus' })} />
        <SessionTitles session={session} />
        {session.canSetRate && <SpeedControl rate={speed.rate} onChange={speed.set} />}
        <button
          type="button"
          className="flex size-6 shrink-0 items-center justify-center self-start rounded-full text-ink-muted hover:bg-wash hover:text-ink focus-visible:outline-2 focus-visible:outline-action"
          aria-label="Hide until it plays again"
          title="Hide until it plays again"
          onClick={dismiss}
        >
          <CloseIcon />
        </button>
      </div>
      {session.durationMs !== null && position !== null && (
        <SeekBar
          position={position}
          duration={session.durationMs}
          enabled={session.canSeek}
          onSeek={(positionMs) => send({ type: 'seekTo', positionMs })}
        />
      )}
      <TransportRow session={session} send={send} />
      {error !== null && <p className="text-xs text-red-600">{error}</p>}
    </li>
  )
}

function SessionTitles({ session }: { session: NowPlayingSession }) {
  const secondLine = [session.artist, session.appName].filter((t) => t !== '').join(' · ')
  return (
    <div className="flex min-w-0 flex-1 flex-col gap-0.5">
      <div className="flex min-w-0 items-center gap-1.5">
        {session.playing && <PlayingBars />}
        {/* Texts of the media take their own direction, so a right-to-left title keeps its
            start in view and loses its end to the ellipsis. */}
        <span dir="auto" className="min-w-0 truncate text-[13px] font-semibold" title={session.title || undefined}>
          {session.title || 'Untitled'}
        </span>
      </div>
      <span dir="auto" className="min-w-0 truncate text-xs text-ink-muted">
        {secondLine}
      </span>
    </div>
  )
}
