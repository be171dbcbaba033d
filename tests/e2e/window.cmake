# window tests (e2e)
