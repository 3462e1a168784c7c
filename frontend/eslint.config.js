// Lint for the page, its tests, the measurements and the tool configs: typescript-eslint's
// recommended rules and React's hooks rules (the compiler-backed ones included).
import js from '@eslint/js'
import reactHooks from 'eslint-plugin-react-hooks'
import globals from 'globals'
import tseslint from 'typescript-eslint'

export default tseslint.config(
  { ignores: ['dist/', 'test-results/'] },
  js.configs.recommended,
  tseslint.configs.recommended,
  reactHooks.configs.flat.recommended,
  {
    languageOptions: {
      ecmaVersion: 2023,
      globals: { ...globals.browser, ...globals.node },
    },
  },
  {
    // The stand-in host's configuration, written into the script in place of this name.
    files: ['tests/e2e/host/page-host.js'],
    languageOptions: { globals: { __STANDIN_CONFIG__: 'readonly' } },
  },
)
