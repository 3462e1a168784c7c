import type { ImgHTMLAttributes, ReactNode } from 'react'
import { safeImageUrl } from '../helpers'

type Props = Omit<ImgHTMLAttributes<HTMLImageElement>, 'src' | 'referrerPolicy' | 'draggable'> & {
  src: string | null | undefined
  /** Shown instead when there is no image that may be shown. */
  fallback?: ReactNode
}

/**
 * An image from another application or a web page: shown only from data: and web addresses,
 * fetched without a referrer, never draggable.
 */
export function SafeImage({ src, fallback = null, alt = '', ...rest }: Props) {
  const url = safeImageUrl(src)
  if (!url) return <>{fallback}</>
  return <img src={url} alt={alt} referrerPolicy="no-referrer" draggable={false} {...rest} />
}
