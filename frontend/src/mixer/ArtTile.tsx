import { firstLetter } from '../shared/components/AudioAppIcon'
import { SafeImage } from '../shared/components/SafeImage'
import { useMediaArt } from '../shared/hooks/useMediaArt'
import type { NowPlayingSession } from '../shared/types'

export interface ArtTileProps {
  session: NowPlayingSession
  onClick: () => void
}

/** The session's artwork, else its application's icon or initial; a click brings it to the front. */
export function ArtTile({ session, onClick }: ArtTileProps) {
  const art = useMediaArt(session.artId)
  const label = `Show ${session.appName}`
  return (
    <button
      type="button"
      className="relative size-11 shrink-0 rounded-lg hover:brightness-90 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-action dark:hover:brightness-110"
      aria-label={label}
      title={label}
      onClick={onClick}
    >
      {art ? (
        <>
          <SafeImage src={art} className="size-full rounded-lg object-cover shadow-md" />
          <SafeImage
            src={session.appIcon}
            title={session.appName}
            className="absolute -right-1 -bottom-1 size-4 rounded-[4px] object-contain"
          />
        </>
      ) : (
        <span className="flex size-full items-center justify-center rounded-lg bg-tile text-base font-semibold text-ink">
          <SafeImage src={session.appIcon} className="size-6 object-contain" fallback={firstLetter(session.appName)} />
        </span>
      )}
    </button>
  )
}
