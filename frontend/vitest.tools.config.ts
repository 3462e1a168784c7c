// Runs the measurements and the screenshot tool by hand (npm run bench, npm run screenshots);
// neither is a test, so the test command never runs them.
import { defineConfig } from 'vitest/config'
import react from '@vitejs/plugin-react'
import { fileURLToPath } from 'node:url'

export default defineConfig({
  plugins: [react()],
  root: fileURLToPath(new URL('.', import.meta.url)),
  test: {
    include: ['bench/**/*.run.ts', 'tests/e2e/**/*.run.tsx'],
    environment: 'node',
    testTimeout: 300_000,
    fileParallelism: false,
  },
})
