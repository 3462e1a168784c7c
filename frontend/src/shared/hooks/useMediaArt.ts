import { useEffect, useReducer, useRef } from 'react'
import { getMediaArt } from '../bridge'
import { asImageUrl } from '../decode'
import { safeImageUrl } from '../helpers'

// One cache for the whole page: artwork is asked for once per id and kept while the page
// lives. A null answer or a failure is kept too, so that id is never asked for again.
const artCache = new Map<string, string | null>()

/** Empties the page-wide cache; for tests only. */
export function clearArtCacheForTests(): void {
  artCache.clear()
}

/** The artwork of `artId` as an image URL that may be shown, or null. */
export function useMediaArt(artId: string | null | undefined): string | null {
  const [, rerender] = useReducer((n: number) => n + 1, 0)
  const requested = useRef<string | null>(null)

  useEffect(() => {
    if (!artId || artCache.has(artId) || requested.current === artId) return
    requested.current = artId
    const store = (url: string | null) => {
      artCache.set(artId, url)
      rerender()
    }
    getMediaArt(artId).then(
      (answer) => store(asImageUrl(answer)),
      () => store(null),
    )
  }, [artId])

  return artId ? safeImageUrl(artCache.get(artId)) : null
}
