import { useLayoutEffect, useRef, type RefObject } from 'react'
import { fitMixer } from '../shared/bridge'

/** The height the window needs for `el`: its border box, rounded up to a whole CSS pixel. */
export const contentHeight = (el: Element) => Math.ceil(el.getBoundingClientRect().height)

/**
 * Tells the program the height of the view's root whenever it changes, so the window fits its
 * content. The root sizes to its content, never to the window, so the window taking the
 * reported height changes nothing here and nothing is reported again.
 */
export function useFitMixer(root: RefObject<HTMLElement | null>): void {
  const sent = useRef<number | null>(null)
  // After every render of the view, before it is painted: a hidden page is laid out but not
  // painted, and a resize observer reports only with a paint, so the height of what a hidden
  // mixer rendered reaches the program before the window shows.
  useLayoutEffect(() => {
    if (root.current) report(root.current, sent)
  })
  useLayoutEffect(() => {
    const el = root.current
    if (!el || typeof ResizeObserver === 'undefined') return
    const observer = new ResizeObserver(() => report(el, sent))
    observer.observe(el)
    return () => observer.disconnect()
  }, [root])
}

function report(el: Element, sent: RefObject<number | null>): void {
  const height = contentHeight(el)
  if (height === sent.current) return
  sent.current = height
  // A refused height leaves the window at its last size, which still shows the content
  // (scrolled); the next change of height is reported again.
  fitMixer(height).catch(() => {})
}
