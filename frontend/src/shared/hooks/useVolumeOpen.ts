import { useCallback, useState } from 'react'

export const VOLUME_OPEN_KEY = 'mixer.volumeOpen'

function readOpen(): boolean {
  try {
    return window.localStorage.getItem(VOLUME_OPEN_KEY) === '1'
  } catch {
    return false
  }
}

/** Whether the mixer's Volume section is open; kept in local storage across restarts. */
export function useVolumeOpen(): [boolean, () => void] {
  const [open, setOpen] = useState(readOpen)
  const flip = useCallback(() => {
    try {
      window.localStorage.setItem(VOLUME_OPEN_KEY, open ? '0' : '1')
    } catch {
      // Storage that cannot be written only costs the state after a restart.
    }
    setOpen(!open)
  }, [open])
  return [open, flip]
}
