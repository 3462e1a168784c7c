import { cleanup } from '@testing-library/react'
import { afterEach } from 'vitest'
import { resetBridgeForTests } from '../../src/shared/bridge'
import { clearArtCacheForTests } from '../../src/shared/hooks/useMediaArt'

afterEach(() => {
  cleanup()
  resetBridgeForTests()
  clearArtCacheForTests()
  delete (window as { __tunedock?: unknown }).__tunedock
  window.localStorage.clear()
})
