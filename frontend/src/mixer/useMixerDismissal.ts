import { useEffect } from 'react'
import { hideMixer } from '../shared/bridge'

/**
 * The ways the mixer goes away from the page's side: the window losing the focus calls
 * `onBlur` (the program hides it), and Escape asks the program to hide it.
 */
export function useMixerDismissal(onBlur: () => void): void {
  useEffect(() => {
    // The window's own blur only: focus moving between elements of the page does not bubble here.
    const onWindowBlur = (e: FocusEvent) => {
      if (e.target === window) onBlur()
    }
    const onKey = (e: KeyboardEvent) => {
      // A refused hide leaves the mixer open, which the user sees; it still hides when it
      // loses focus, and the page has nothing to add.
      if (e.key === 'Escape') hideMixer().catch(() => {})
    }
    window.addEventListener('blur', onWindowBlur)
    window.addEventListener('keydown', onKey)
    return () => {
      window.removeEventListener('blur', onWindowBlur)
      window.removeEventListener('keydown', onKey)
    }
  }, [onBlur])
}
